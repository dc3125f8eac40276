#include "support/PrivatePulseServer.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace velmora::test {

namespace {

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

PrivatePulseServer::PrivatePulseServer()
    : PrivatePulseServer(QList<Sink>{Sink{QStringLiteral("velmora_test_sink"), 2, {}, {}}}) {}

PrivatePulseServer::PrivatePulseServer(const QList<Sink>& sinks) {
    if (!m_folder.isValid()) return;
    const QString runtime = m_folder.filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QFile script(m_folder.filePath("server.pa"));
    if (!script.open(QIODevice::WriteOnly)) return;
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 "
                                "socket=%1\n")
                     .arg(m_folder.filePath("native"))
                     .toUtf8());
    for (const Sink& sink : sinks)
        script.write(("load-module module-null-sink " + nullSinkArguments(sink) + "\n").toUtf8());
    if (!sinks.isEmpty()) script.write(("set-default-sink " + sinks.first().name + "\n").toUtf8());
    script.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("HOME", m_folder.path());
    environment.remove("PULSE_SERVER");
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.start("pulseaudio", {"-n", "-F", script.fileName(), "--daemonize=no",
                                  "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit=no",
                                  "--log-level=error", "--log-target=stderr"});
    if (!m_server.waitForStarted(5000)) return;
    qputenv("PULSE_SERVER", serverString().toUtf8());
    m_running = waitUntil([&] { return !pactl({"info"}).isEmpty(); }, 10000);
}

PrivatePulseServer::~PrivatePulseServer() {
    stop();
    qunsetenv("PULSE_SERVER");
}

QString PrivatePulseServer::serverString() const {
    return "unix:" + m_folder.filePath("native");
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
    return out.isEmpty() ? QStringLiteral("\n") : out;
}

int PrivatePulseServer::addSink(const Sink& sink) const {
    QStringList arguments{"load-module", "module-null-sink"};
    arguments += nullSinkArguments(sink).split(' ', Qt::SkipEmptyParts);
    bool ok = false;
    const int index = pactl(arguments).trimmed().toInt(&ok);
    return ok ? index : -1;
}

bool PrivatePulseServer::removeModule(int index) const {
    return !pactl({"unload-module", QString::number(index)}).isEmpty();
}

void PrivatePulseServer::stop() {
    if (m_server.state() == QProcess::NotRunning) return;
    m_server.terminate();
    if (!m_server.waitForFinished(3000)) {
        m_server.kill();
        m_server.waitForFinished(3000);
    }
    m_running = false;
}

} // namespace velmora::test
