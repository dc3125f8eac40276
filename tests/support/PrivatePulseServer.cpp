/*
 * Runs a sound server as child processes with their files in a temporary folder, and counts it as
 * running only once pactl gets an answer. The constructor prepares the environment, has
 * startPulseAudio() or startPipeWire() start the programs through launch(), then sets PULSE_SERVER
 * for the test process. With PulseAudio the null sinks come from a startup script; with PipeWire
 * they are loaded through pactl afterwards. stop() ends the processes last to first, so that a
 * helper such as the bus outlives the programs using it.
 */
#include "support/PrivatePulseServer.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>

#include <sys/prctl.h>

namespace velmora::test {

namespace {

// Serves both the PulseAudio script and addSink(). A sink named out with 2 channels and the
// description Desk gives: sink_name=out channels=2 sink_properties='device.description="Desk"'.
// The outer single quotes hold several properties together as one argument.
QString nullSinkArguments(const PrivatePulseServer::Sink& sink) {
    QStringList properties = sink.properties;
    if (!sink.description.isEmpty())
        properties << QStringLiteral("device.description=\"%1\"").arg(sink.description);
    QString line = QStringLiteral("sink_name=%1 channels=%2").arg(sink.name).arg(sink.channels);
    if (!properties.isEmpty())
        line += QStringLiteral(" sink_properties='%1'").arg(properties.join(' '));
    return line;
}

} // namespace

bool PrivatePulseServer::isInstalled(Kind kind) {
    const QStringList programs = kind == Kind::pulseaudio
                                     ? QStringList{"pulseaudio"}
                                     : QStringList{"pipewire", "wireplumber", "pipewire-pulse",
                                                   "dbus-daemon"};
    for (const QString& program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty()) return false;
    return true;
}

const char* PrivatePulseServer::name(Kind kind) {
    return kind == Kind::pulseaudio ? "PulseAudio" : "PipeWire";
}

PrivatePulseServer::PrivatePulseServer()
    : PrivatePulseServer(Kind::pulseaudio) {}

PrivatePulseServer::PrivatePulseServer(Kind kind)
    : PrivatePulseServer(QList<Sink>{Sink{QStringLiteral("velmora_test_sink"), 2, {}, {}}}, kind) {}

PrivatePulseServer::PrivatePulseServer(const QList<Sink>& sinks, Kind kind)
    : m_kind(kind) {
    if (!m_folder.isValid()) return;
    const QString runtime = m_folder.filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert("XDG_RUNTIME_DIR", runtime);
    m_environment.insert("HOME", m_folder.path());
    // Nothing of the machine's own configuration or sessions.
    m_environment.insert("XDG_CONFIG_HOME", m_folder.filePath("config"));
    m_environment.insert("XDG_STATE_HOME", m_folder.filePath("state"));
    // Inherited values would lead the started programs to the machine's own sound server or
    // session bus.
    for (const char* variable :
         {"PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        m_environment.remove(variable);
    const bool started = kind == Kind::pulseaudio ? startPulseAudio(sinks, runtime)
                                                  : startPipeWire(sinks, runtime);
    if (!started) return;
    qputenv("PULSE_SERVER", serverString().toUtf8());
    // A started process may not listen yet, so pactl is asked repeatedly; its result is empty only
    // on failure.
    m_running = waitUntil([&] { return !pactl({"info"}).isEmpty(); }, 10000);
    if (!m_running || kind != Kind::pipewire) return;
    // PipeWire's Pulse server loads its null sinks as a client would.
    for (const Sink& sink : sinks)
        m_running = m_running && addSink(sink) >= 0;
    // Without sinks there is no default to set, and a server that answers is enough.
    if (!m_running || sinks.isEmpty()) return;
    // The session manager makes it the default and links streams to it.
    m_running = waitUntil(
        [&] {
            // The request is repeated on each poll, because the server's info, not the success of
            // this command, shows that the default took effect.
            pactl({"set-default-sink", sinks.first().name});
            // The newline ends the name, so that waiting for "out" is not satisfied by "out2".
            return pactl({"info"}).contains("Default Sink: " + sinks.first().name + "\n");
        },
        10000);
}

QList<qint64> PrivatePulseServer::processIds() const {
    QList<qint64> ids;
    for (const auto& process : m_processes)
        if (process->state() == QProcess::Running) ids << process->processId();
    return ids;
}

bool PrivatePulseServer::launch(const QString& program, const QStringList& arguments,
                                bool quiet) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    if (quiet)
        process->setStandardErrorFile(QProcess::nullDevice());
    else
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    // The server goes with the test: one left behind by a test that crashed would keep the
    // test's output open, and the crash would look like a test that never ends.
    process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start(program, arguments);
    const bool started = process->waitForStarted(5000);
    // Kept even if the start was not confirmed in time, so that stop() can still end a process
    // that comes up late.
    m_processes.push_back(std::move(process));
    return started;
}

bool PrivatePulseServer::startPulseAudio(const QList<Sink>& sinks, const QString&) {
    QFile script(m_folder.filePath("server.pa"));
    if (!script.open(QIODevice::WriteOnly)) return false;
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 "
                                "socket=%1\n")
                     .arg(m_folder.filePath("native"))
                     .toUtf8());
    for (const Sink& sink : sinks)
        script.write(("load-module module-null-sink " + nullSinkArguments(sink) + "\n").toUtf8());
    // The script runs from top to bottom, so the sink has to be loaded before it can be named as
    // the default.
    if (!sinks.isEmpty()) script.write(("set-default-sink " + sinks.first().name + "\n").toUtf8());
    script.close();
    // -n leaves out the default script, so the one written here decides what is loaded. Not
    // daemonizing keeps the server a child that stop() can reach, and the idle time of -1 keeps it
    // up while no client is connected.
    return launch("pulseaudio", {"-n", "-F", script.fileName(), "--daemonize=no",
                                 "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit=no",
                                 "--log-level=error", "--log-target=stderr"});
}

bool PrivatePulseServer::startPipeWire(const QList<Sink>&, const QString& runtime) {
    const QString bus = m_folder.filePath("bus");
    // (It says on every start that a test may not raise its file limit.)
    if (!launch("dbus-daemon",
                {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, true))
        return false;
    // launch() confirms only that the process started; the socket file appears later, and the
    // programs below need it.
    if (!waitUntil([&] { return QFileInfo::exists(bus); }, 5000)) return false;
    // launch() hands over the environment as it is at that moment, so the bus address must be set
    // before PipeWire's programs start.
    m_environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus);
    // Quiet unless something fails; each waits for the one before it to listen.
    m_environment.insert("PIPEWIRE_LOG_LEVEL", "E");
    m_environment.insert("WIREPLUMBER_DEBUG", "E");
    if (!launch("pipewire", {}) ||
        !waitUntil([&] { return QFileInfo::exists(runtime + "/pipewire-0"); }, 5000))
        return false;
    // Only the start of these two is checked here; the constructor's wait for pactl covers whether
    // the Pulse socket answers.
    return launch("wireplumber", {}) && launch("pipewire-pulse", {});
}

PrivatePulseServer::~PrivatePulseServer() {
    stop();
    qunsetenv("PULSE_SERVER");
}

QString PrivatePulseServer::serverString() const {
    // The first path is the socket named in the PulseAudio script; the second is where
    // pipewire-pulse listens below XDG_RUNTIME_DIR.
    return "unix:" + (m_kind == Kind::pulseaudio ? m_folder.filePath("native")
                                                 : m_folder.filePath("runtime/pulse/native"));
}

QString PrivatePulseServer::pactl(const QStringList& arguments) const {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", serverString());
    tool.setProcessEnvironment(environment);
    tool.start("pactl", arguments);
    if (!tool.waitForFinished(5000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return {};
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    // Commands such as unload-module succeed without printing anything. The newline keeps that
    // apart from a failure, which removeModule() and the constructor's wait recognise by an empty
    // result.
    return out.isEmpty() ? QStringLiteral("\n") : out;
}

int PrivatePulseServer::addSink(const Sink& sink) const {
    QStringList arguments{"load-module", "module-null-sink"};
    // pactl joins the arguments after the module name with spaces again, so a quoted description
    // that is split here still reaches the server in one piece.
    arguments += nullSinkArguments(sink).split(' ', Qt::SkipEmptyParts);
    bool ok = false;
    // load-module prints the new module's index; the empty text of a failure doesn't convert,
    // which gives -1.
    const int index = pactl(arguments).trimmed().toInt(&ok);
    return ok ? index : -1;
}

bool PrivatePulseServer::removeModule(int index) const {
    return !pactl({"unload-module", QString::number(index)}).isEmpty();
}

void PrivatePulseServer::stop() {
    // Each process gets 3 seconds to end by itself before it is killed. A second call, such as the
    // destructor's after a test has stopped the server, finds the list empty.
    for (auto process = m_processes.rbegin(); process != m_processes.rend(); ++process) {
        if ((*process)->state() == QProcess::NotRunning) continue;
        (*process)->terminate();
        if (!(*process)->waitForFinished(3000)) {
            (*process)->kill();
            (*process)->waitForFinished(3000);
        }
    }
    m_processes.clear();
    m_running = false;
}

} // namespace velmora::test
