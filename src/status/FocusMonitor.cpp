#include "status/FocusMonitor.h"

#include "core/Log.h"
#include "nowplaying/ProcessRunner.h"

#include <QStandardPaths>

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
    return {QStandardPaths::findExecutable(QStringLiteral("gsettings"))};
}

FocusMonitor::FocusMonitor(Scheduler& scheduler, Program program)
    : m_scheduler(scheduler)
    , m_program(std::move(program)) {}

FocusMonitor::~FocusMonitor() {
    endStream();
}

void FocusMonitor::setEnabled(bool enabled) {
    if (enabled == m_isEnabled) return;
    m_isEnabled = enabled;
    if (!enabled) {
        // The wrapper ends the command; its end is then ignored as an old launch.
        endStream();
        return;
    }
    m_failures = 0;
    if (m_setting == Setting::present)
        launch();
    else if (m_setting == Setting::unknown)
        checkSetting();
}

// Once per process: a desktop without the setting cannot grow one while we run, and
// "gsettings monitor" on a missing schema would only fail again and again.
void FocusMonitor::checkSetting() {
    if (m_program.gsettings.isEmpty()) {
        qCWarning(lcFocus, "Could not follow Focus changes: %s", "no gsettings tool");
        return;
    }
    m_setting = Setting::checking;
    ProcessRunner::run(
        m_program.gsettings, {QStringLiteral("list-keys"), schema}, checkTimeout,
        [this, life = std::weak_ptr<int>(m_life)](std::optional<ProcessRunner::Result> result) {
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
                qCWarning(lcFocus, "Not following Focus changes: the desktop has no %s %s setting",
                          qUtf8Printable(schema), key.constData());
                return;
            }
            if (m_isEnabled && !m_stream) launch();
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

void FocusMonitor::endStream() {
    if (m_stream) m_stream->end();
    m_stream.reset();
}

} // namespace velmora
