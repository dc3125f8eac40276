#include "status/FocusMonitor.h"

#include "core/Log.h"
#include "nowplaying/ProcessRunner.h"
#include "platform/linux/NotificationInhibition.h"

#include <QStandardPaths>

#include <utility>

namespace velmora {

namespace {
const QString schema = QStringLiteral("org.gnome.desktop.notifications");
const QByteArray key = QByteArrayLiteral("show-banners");
constexpr int launchesBeforeGivingUp = 3;
constexpr double relaunchStep = 5.0;
constexpr double checkTimeout = 5.0;
} // namespace

const QString FocusMonitor::doNotDisturbMode =
    QStringLiteral("com.apple.donotdisturb.mode.default");

FocusMonitor::Program FocusMonitor::defaultProgram() {
    return {QStandardPaths::findExecutable(QStringLiteral("gsettings")), QStringLiteral("/bin/sh"),
            QDBusConnection::sessionBus()};
}

FocusMonitor::FocusMonitor(Scheduler& scheduler, Program program)
    : m_scheduler(scheduler)
    , m_program(std::move(program)) {}

FocusMonitor::~FocusMonitor() {
    endStream();
}

bool FocusMonitor::isFollowing() const {
    return m_stream.has_value() || (m_server && m_server->isFollowing());
}

void FocusMonitor::setEnabled(bool enabled) {
    if (enabled == m_isEnabled) return;
    m_isEnabled = enabled;
    if (!enabled) {
        // The wrapper ends the command; its end is then ignored as an old launch.
        endStream();
        stopFollowingServer();
        return;
    }
    m_failures = 0;
    if (m_setting == Setting::present) {
        launch();
        followServer();
    } else if (m_setting == Setting::missing) {
        followServer();
    } else if (m_setting == Setting::unknown)
        checkSetting();
}

// Once per process: a desktop without the setting cannot grow one while we run, and
// "gsettings monitor" on a missing schema would only fail again and again.
void FocusMonitor::checkSetting() {
    const bool canAskServer = m_program.sessionBus && m_program.sessionBus->isConnected();
    if (m_program.gsettings.isEmpty()) {
        if (canAskServer)
            settingMissing(QStringLiteral("no gsettings tool"));
        else
            qCWarning(lcFocus, "Could not follow Focus changes: %s", "no gsettings tool");
        return;
    }
    m_setting = Setting::checking;
    ProcessRunner::run(
        m_program.gsettings, {QStringLiteral("list-keys"), schema}, checkTimeout,
        [this, canAskServer,
         life = std::weak_ptr<int>(m_life)](std::optional<ProcessRunner::Result> result) {
            if (!life.lock()) return;
            if (!result) {
                m_setting = Setting::unknown;
                qCWarning(lcFocus, "Could not follow Focus changes: %s",
                          "gsettings could not be started");
                return;
            }
            const bool found = result->status == 0 && result->output.split('\n').contains(key);
            m_setting = found ? Setting::present : Setting::missing;
            if (!found) {
                const QString why = QStringLiteral("the desktop has no %1 %2 setting")
                                        .arg(schema, QString::fromLatin1(key));
                if (canAskServer)
                    settingMissing(why);
                else
                    qCWarning(lcFocus, "Not following Focus changes: %s", qUtf8Printable(why));
                return;
            }
            if (!m_isEnabled) return;
            if (!m_stream) launch();
            followServer();
        });
}

void FocusMonitor::launch() {
    const quint64 token = ++m_launches;
    m_buffer.clear();
    LifelineStream::Handlers handlers{
        [this, token](QByteArray bytes) { consume(bytes, token); },
        [this, token](int) { streamEnded(token); },
    };
    LifelineStream::Command command{
        m_program.gsettings,
        {QStringLiteral("monitor"), schema, QString::fromLatin1(key)},
        m_program.shell,
    };
    auto stream = LifelineStream::start(command, m_life, std::move(handlers));
    if (!stream) {
        qCWarning(lcFocus, "Could not follow Focus changes: %s", qUtf8Printable(stream.error()));
        return;
    }
    m_stream = std::move(*stream);
    qCInfo(lcFocus, "Following Focus changes");
}

// The output and the end of a stream travel separately, so the last lines of a command
// that exits by itself may come after its end: they still count until the next launch.
void FocusMonitor::consume(const QByteArray& bytes, quint64 token) {
    if (token != m_launches || !m_isEnabled) return;
    m_buffer.append(bytes);
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (const auto change = update(line)) {
            m_failures = 0;
            apply(*change);
            // onChange may have stopped the monitor.
            if (token != m_launches || !m_isEnabled) return;
        }
    }
}

// "show-banners: false" is Do Not Disturb on, "show-banners: true" off; the tool's
// other lines change nothing.
std::optional<FocusMonitor::Update> FocusMonitor::update(QByteArrayView line) {
    line = line.trimmed();
    if (!line.startsWith(key) || !line.sliced(key.size()).startsWith(':')) return std::nullopt;
    const QByteArrayView value = line.sliced(key.size() + 1).trimmed();
    if (value == "false") return Update{doNotDisturbMode};
    if (value == "true") return Update{};
    return std::nullopt;
}

void FocusMonitor::apply(const Update& update) {
    if (m_activeMode && *m_activeMode == update.mode) return;
    m_activeMode = update.mode;
    if (update.mode.isEmpty()) {
        qCInfo(lcFocus, "Focus turned off");
        if (onChange) onChange(m_lastOnMode, false);
        return;
    }
    m_lastOnMode = update.mode;
    qCInfo(lcFocus, "Focus turned on: %s", qUtf8Printable(update.mode));
    if (onChange) onChange(update.mode, true);
}

void FocusMonitor::streamEnded(quint64 token) {
    if (!m_stream || token != m_launches) return;
    endStream();
    if (!m_isEnabled) return;
    if (++m_failures > launchesBeforeGivingUp) {
        qCWarning(lcFocus, "Stopped following Focus changes after repeated failures");
        return;
    }
    m_relaunch = m_scheduler.after(seconds(m_failures * relaunchStep),
                                   [this, life = std::weak_ptr<int>(m_life)] {
                                       if (life.lock() && m_isEnabled && !m_stream) launch();
                                   });
}

// Where GNOME keeps no Do Not Disturb, the notification server's Inhibited property
// stands for it (KDE Plasma's Do Not Disturb).
void FocusMonitor::settingMissing(const QString& why) {
    m_setting = Setting::missing;
    m_missingWhy = why;
    qCInfo(lcFocus, "Following the notification server's Do Not Disturb: %s", qUtf8Printable(why));
    if (m_isEnabled) followServer();
}

// Also beside GNOME's setting: a desktop may have GNOME's schemas installed without
// running GNOME (KDE Plasma with GTK programs), and there only its notification server
// knows about Do Not Disturb. GNOME Shell's server has no Inhibited property, so on GNOME
// only the setting reports.
void FocusMonitor::followServer() {
    if (m_server || !m_program.sessionBus || !m_program.sessionBus->isConnected()) return;
    // Each start has its own token, so that a server given up from inside its own report
    // (deleted later) says nothing more.
    const quint64 token = ++m_serverStarts;
    m_awaitsServerState = true;
    auto current = [this, token, life = std::weak_ptr<int>(m_life)] {
        return life.lock() && token == m_serverStarts;
    };
    NotificationInhibition::Handlers handlers{
        [this, current](bool inhibited, bool isRead) {
            if (current()) serverValue(inhibited, isRead);
        },
        [this, current] {
            // Beside GNOME's setting a server without the property is the usual case.
            if (!current() || m_setting != Setting::missing || m_saidServerUnsupported) return;
            m_saidServerUnsupported = true;
            qCWarning(lcFocus,
                      "Not following Focus changes: %s and the notification server has no "
                      "Inhibited property",
                      qUtf8Printable(m_missingWhy));
        },
    };
    m_server = std::make_unique<NotificationInhibition>(*m_program.sessionBus, std::move(handlers));
}

void FocusMonitor::stopFollowingServer() {
    if (!m_server) return;
    ++m_serverStarts;
    if (m_isReportingServer)
        m_server.release()->deleteLater(); // its own call is still under way
    else
        m_server.reset();
}

// The value read when following starts is the state the monitor starts from, not a
// change: like the stream, the monitor reports changes only. Later values (a server that
// comes back included) are reported when they differ from the state last known.
void FocusMonitor::serverValue(bool inhibited, bool isRead) {
    if (isRead) qCInfo(lcFocus, "Following Focus changes");
    const Update change = inhibited ? Update{doNotDisturbMode} : Update{};
    const bool isStart = std::exchange(m_awaitsServerState, false) && isRead;
    if (isStart) {
        m_activeMode = change.mode;
        if (inhibited) m_lastOnMode = change.mode;
        return;
    }
    m_isReportingServer = true;
    apply(change);
    m_isReportingServer = false;
}

void FocusMonitor::endStream() {
    if (m_stream) m_stream->end();
    m_stream.reset();
}

} // namespace velmora
