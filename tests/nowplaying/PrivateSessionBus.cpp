/*
 * Runs a separate dbus-daemon, points the session bus variable at the address it prints, and opens
 * connections to it that are closed before the daemon ends.
 */
#include "nowplaying/PrivateSessionBus.h"

#include "support/TestEnvironment.h"

namespace velmora::test {

PrivateSessionBus::PrivateSessionBus() {
    m_daemon.start("dbus-daemon", {"--session", "--print-address", "--nofork"});
    // Leaves the address empty when the daemon does not start.
    if (!m_daemon.waitForStarted(5000)) return;
    waitUntil([&] { return m_daemon.canReadLine(); });
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (!m_address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

PrivateSessionBus::~PrivateSessionBus() {
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
}

QDBusConnection PrivateSessionBus::connect() {
    // Qt finds connections by name, so the running count keeps each one separate.
    const QString name = QStringLiteral("test-bus-%1").arg(m_connections.size());
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace velmora::test
