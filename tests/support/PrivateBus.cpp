/*
 * Starts a dbus-daemon, reads the address it prints and puts that into the environment variable of
 * the bus's kind, where child processes look for it. Both constructors end in start(), with either
 * the machine's session configuration or a file written beforehand into the temporary folder. If
 * the file can't be written or the daemon doesn't start, the address stays empty, and isRunning()
 * reports just that.
 */
#include "support/PrivateBus.h"

#include "support/TestEnvironment.h"

#include <QFile>

namespace velmora::test {

PrivateBus::PrivateBus(Kind kind, Services services)
    : m_kind(kind) {
    if (services == Services::installed) {
        start({"--session"});
        return;
    }
    // The session bus's rules without its service folders.
    if (writeConfiguration(QString()))
        start({"--config-file=" + m_configFolder.filePath("bus.conf")});
}

PrivateBus::PrivateBus(Kind kind, const QString& serviceFolder)
    : m_kind(kind) {
    // A path such as /tmp/a&b must be escaped, since writeConfiguration() puts its argument into
    // the XML unchanged.
    const QString folder = serviceFolder.toHtmlEscaped();
    if (writeConfiguration("<servicedir>" + folder + "</servicedir>"))
        start({"--config-file=" + m_configFolder.filePath("bus.conf")});
}

bool PrivateBus::writeConfiguration(const QString& services) {
    QFile file(m_configFolder.filePath(QStringLiteral("bus.conf")));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
               "<auth>EXTERNAL</auth>" +
               services.toUtf8() +
               "<policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
               "</busconfig>\n");
    return file.error() == QFileDevice::NoError;
}

void PrivateBus::start(const QStringList& arguments) {
    endsWithTheTest(m_daemon);
    // Without forking the daemon stays this QProcess's own child, so the destructor can end it;
    // the printed address arrives on the standard output read below.
    m_daemon.start("dbus-daemon", arguments + QStringList{"--print-address", "--nofork"});
    if (!m_daemon.waitForStarted(30000)) return;
    waitUntil([&] { return m_daemon.canReadLine(); }, 30000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (!m_address.isEmpty()) qputenv(environmentVariable(), m_address.toUtf8());
}

PrivateBus::~PrivateBus() {
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    qunsetenv(environmentVariable());
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
}

const char* PrivateBus::environmentVariable() const {
    return m_kind == Kind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
}

QDBusConnection PrivateBus::connect() {
    // Qt keeps connections by name, so the count of earlier ones sets them apart:
    // test-bus-session-0, then test-bus-session-1.
    const QString name = QStringLiteral("test-bus-%1-%2")
                             .arg(m_kind == Kind::system ? "system" : "session")
                             .arg(m_connections.size());
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace velmora::test
