#include "support/PrivateBus.h"

#include "support/TestEnvironment.h"

namespace velmora::test {

PrivateBus::PrivateBus(Kind kind)
    : m_kind(kind) {
    m_daemon.start("dbus-daemon", {"--session", "--print-address", "--nofork"});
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
