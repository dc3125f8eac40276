#include "support/PrivateBus.h"

#include "support/TestEnvironment.h"

#include <QFile>

namespace velmora::test {

PrivateBus::PrivateBus(Kind kind, Services services)
    : m_kind(kind) {
    QStringList arguments{"--session", "--print-address", "--nofork"};
    if (services == Services::none) {
        // The session bus's rules without its service folders.
        const QString config = m_configFolder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                   "</busconfig>\n");
        file.close();
        arguments[0] = QStringLiteral("--config-file=") + config;
    }
    m_daemon.start("dbus-daemon", arguments);
    if (!m_daemon.waitForStarted(5000)) return;
    waitUntil([&] { return m_daemon.canReadLine(); });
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
    const QString name = QStringLiteral("test-bus-%1-%2")
                             .arg(m_kind == Kind::system ? "system" : "session")
                             .arg(m_connections.size());
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace velmora::test
