#include "status/FocusMonitor.h"

#include "core/Log.h"
#include "nowplaying/ProcessRunner.h"
#include "platform/linux/NotificationInhibition.h"

#include <QStandardPaths>
#include <QStringList>

#include <utility>

namespace velmora {

namespace {
constexpr int launchesBeforeGivingUp = 3;
constexpr double relaunchStep = 5.0;
constexpr double checkTimeout = 5.0;

// "a, b and c".
QString listed(const QStringList& items) {
    if (items.size() < 2) return items.join(QString());
    return items.first(items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}
} // namespace

struct FocusMonitor::Follower {
    const NotificationInhibition::Source& source;
    std::unique_ptr<NotificationInhibition> inhibition;
    // The next value read is the state following starts from, not a change.
    bool awaitsStart = false;
    // The state this service last gave: the mode while on, empty text while off.
    std::optional<QString> activeMode;
};

const QString FocusMonitor::doNotDisturbMode =
    QStringLiteral("com.apple.donotdisturb.mode.default");

FocusMonitor::Program FocusMonitor::defaultProgram() {
    return {QStandardPaths::findExecutable(QStringLiteral("gsettings")), QStringLiteral("/bin/sh"),
            QDBusConnection::sessionBus()};
}

FocusMonitor::FocusMonitor(Scheduler& scheduler, Program program)
    : m_scheduler(scheduler)
    , m_program(std::move(program)) {
    m_settings[0].schema = QStringLiteral("org.gnome.desktop.notifications");
    m_settings[0].key = QByteArrayLiteral("show-banners");
    m_settings[1].schema = QStringLiteral("org.cinnamon.desktop.notifications");
    m_settings[1].key = QByteArrayLiteral("display-notifications");
    for (const auto* source : {&NotificationInhibition::plasma, &NotificationInhibition::dunst,
                               &NotificationInhibition::xfce})
        m_followers.push_back(std::make_unique<Follower>(Follower{*source, {}, false, {}}));
}

FocusMonitor::~FocusMonitor() {
    endStreams();
}

bool FocusMonitor::isFollowing() const {
    for (const SettingStream& setting : m_settings)
        if (setting.stream) return true;
    for (const auto& follower : m_followers)
        if (follower->inhibition && follower->inhibition->isFollowing()) return true;
    return false;
}

void FocusMonitor::setEnabled(bool enabled) {
    if (enabled == m_isEnabled) return;
    m_isEnabled = enabled;
    if (!enabled) {
        // The wrapper ends the commands; their ends are then ignored as old launches.
        endStreams();
        stopFollowingServers();
        return;
    }
    for (SettingStream& setting : m_settings) {
        setting.failures = 0;
        if (setting.setting == Setting::present)
            launch(setting);
        else if (setting.setting == Setting::unknown)
            checkSetting(setting);
    }
    followServers();
    sayIfIdle();
}

// Once per process: a desktop without the setting cannot grow one while we run, and
// "gsettings monitor" on a missing schema would only fail again and again.
void FocusMonitor::checkSetting(SettingStream& setting) {
    if (m_program.gsettings.isEmpty()) {
        setting.setting = Setting::missing;
        setting.missingWhy = QStringLiteral("no gsettings tool");
        return;
    }
    setting.setting = Setting::checking;
    ProcessRunner::run(
        m_program.gsettings, {QStringLiteral("list-keys"), setting.schema}, checkTimeout,
        [this, &setting,
         life = std::weak_ptr<int>(m_life)](std::optional<ProcessRunner::Result> result) {
            if (!life.lock()) return;
            if (!result) {
                setting.setting = Setting::unknown;
                qCWarning(lcFocus, "Could not follow Focus changes: %s",
                          "gsettings could not be started");
                return;
            }
            const bool found =
                result->status == 0 && result->output.split('\n').contains(setting.key);
            setting.setting = found ? Setting::present : Setting::missing;
            if (!found) {
                setting.missingWhy = QStringLiteral("the desktop has no %1 %2 setting")
                                         .arg(setting.schema, QString::fromLatin1(setting.key));
                sayIfIdle();
                return;
            }
            if (m_isEnabled && !setting.stream) launch(setting);
        });
}

void FocusMonitor::launch(SettingStream& setting) {
    const quint64 token = ++setting.launches;
    setting.buffer.clear();
    LifelineStream::Handlers handlers{
        [this, &setting, token](QByteArray bytes) { consume(setting, bytes, token); },
        [this, &setting, token](int) { streamEnded(setting, token); },
    };
    LifelineStream::Command command{
        m_program.gsettings,
        {QStringLiteral("monitor"), setting.schema, QString::fromLatin1(setting.key)},
        m_program.shell,
    };
    auto stream = LifelineStream::start(command, m_life, std::move(handlers));
    if (!stream) {
        qCWarning(lcFocus, "Could not follow Focus changes: %s", qUtf8Printable(stream.error()));
        return;
    }
    setting.stream = std::move(*stream);
    qCInfo(lcFocus, "Following Focus changes");
}

// The output and the end of a stream travel separately, so the last lines of a command
// that exits by itself may come after its end: they still count until the next launch.
void FocusMonitor::consume(SettingStream& setting, const QByteArray& bytes, quint64 token) {
    if (token != setting.launches || !m_isEnabled) return;
    setting.buffer.append(bytes);
    qsizetype end;
    while ((end = setting.buffer.indexOf('\n')) >= 0) {
        const QByteArray line = setting.buffer.left(end);
        setting.buffer.remove(0, end + 1);
        if (const auto change = update(line, setting.key)) {
            setting.failures = 0;
            apply(setting.activeMode, *change);
            // onChange may have stopped the monitor.
            if (token != setting.launches || !m_isEnabled) return;
        }
    }
}

// "show-banners: false" is Do Not Disturb on, "show-banners: true" off; the tool's
// other lines change nothing.
std::optional<FocusMonitor::Update> FocusMonitor::update(QByteArrayView line,
                                                         QByteArrayView key) {
    line = line.trimmed();
    if (!line.startsWith(key) || !line.sliced(key.size()).startsWith(':')) return std::nullopt;
    const QByteArrayView value = line.sliced(key.size() + 1).trimmed();
    if (value == "false") return Update{doNotDisturbMode};
    if (value == "true") return Update{};
    return std::nullopt;
}

// `activeMode` is the reporting source's own last state: each source reports its own
// changes, and a value it repeats is no change.
void FocusMonitor::apply(std::optional<QString>& activeMode, const Update& update) {
    if (activeMode && *activeMode == update.mode) return;
    activeMode = update.mode;
    if (update.mode.isEmpty()) {
        qCInfo(lcFocus, "Focus turned off");
        if (onChange) onChange(m_lastOnMode, false);
        return;
    }
    m_lastOnMode = update.mode;
    qCInfo(lcFocus, "Focus turned on: %s", qUtf8Printable(update.mode));
    if (onChange) onChange(update.mode, true);
}

void FocusMonitor::streamEnded(SettingStream& setting, quint64 token) {
    if (!setting.stream || token != setting.launches) return;
    setting.stream->end();
    setting.stream.reset();
    if (!m_isEnabled) return;
    if (++setting.failures > launchesBeforeGivingUp) {
        qCWarning(lcFocus, "Stopped following Focus changes after repeated failures");
        return;
    }
    setting.relaunch = m_scheduler.after(
        seconds(setting.failures * relaunchStep),
        [this, &setting, life = std::weak_ptr<int>(m_life)] {
            if (life.lock() && m_isEnabled && !setting.stream) launch(setting);
        });
}

// Beside the desktop settings too: a desktop may have GNOME's schemas installed without
// running GNOME (KDE Plasma or XFCE with GTK programs), and there only its own service
// knows about Do Not Disturb. Services without the facility (GNOME Shell's notification
// server) stay idle in silence while a setting is followed.
void FocusMonitor::followServers() {
    if (!m_program.sessionBus || !m_program.sessionBus->isConnected()) return;
    // Each start has its own token, so that followers given up from inside their own
    // report (deleted later) say nothing more.
    const quint64 token = ++m_serverStarts;
    auto current = [this, token, life = std::weak_ptr<int>(m_life)] {
        return life.lock() && token == m_serverStarts;
    };
    for (const auto& follower : m_followers) {
        if (follower->inhibition) continue;
        follower->awaitsStart = true;
        NotificationInhibition::Handlers handlers{
            [this, current, target = follower.get()](bool inhibited, bool isRead) {
                if (current()) serverValue(*target, inhibited, isRead);
            },
            [this, current] {
                if (current()) sayIfIdle();
            },
        };
        follower->inhibition = std::make_unique<NotificationInhibition>(
            *m_program.sessionBus, follower->source, std::move(handlers));
    }
}

void FocusMonitor::stopFollowingServers() {
    ++m_serverStarts;
    for (const auto& follower : m_followers) {
        if (!follower->inhibition) continue;
        if (m_isReportingServer)
            follower->inhibition.release()->deleteLater(); // a call may still be under way
        else
            follower->inhibition.reset();
    }
}

// The value read when following starts is the state the source starts from, not a
// change: like the stream, the monitor reports changes only. Later values (a service
// that comes back included) are reported when they differ from the source's last state.
void FocusMonitor::serverValue(Follower& follower, bool inhibited, bool isRead) {
    if (isRead) qCInfo(lcFocus, "Following Focus changes");
    const Update change = inhibited ? Update{doNotDisturbMode} : Update{};
    const bool isStart = std::exchange(follower.awaitsStart, false) && isRead;
    if (isStart) {
        follower.activeMode = change.mode;
        if (inhibited) m_lastOnMode = change.mode;
        return;
    }
    m_isReportingServer = true;
    apply(follower.activeMode, change);
    m_isReportingServer = false;
}

// Once per process, when no source follows anything and none may still: every desktop
// setting is missing and each service on the bus is either not running or has no Do Not
// Disturb. A service that starts later is still read.
void FocusMonitor::sayIfIdle() {
    if (m_saidIdle || !m_isEnabled) return;
    QStringList why;
    for (const SettingStream& setting : m_settings) {
        if (setting.setting != Setting::missing) return;
        if (!why.contains(setting.missingWhy)) why.append(setting.missingWhy);
    }
    for (const auto& follower : m_followers) {
        if (!follower->inhibition) continue;
        switch (follower->inhibition->state()) {
        case NotificationInhibition::State::noService:
            break;
        case NotificationInhibition::State::unsupported:
            why.append(follower->source.lacking);
            break;
        default:
            return;
        }
    }
    m_saidIdle = true;
    qCWarning(lcFocus, "Not following Focus changes: %s", qUtf8Printable(listed(why)));
}

void FocusMonitor::endStreams() {
    for (SettingStream& setting : m_settings) {
        if (setting.stream) setting.stream->end();
        setting.stream.reset();
    }
}

} // namespace velmora
