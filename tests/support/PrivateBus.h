// A D-Bus bus of the test's own (a dbus-daemon with the session configuration), which
// child processes reach through the environment variable of its kind while it exists:
// DBUS_SESSION_BUS_ADDRESS for a session bus, DBUS_SYSTEM_BUS_ADDRESS for a stand-in
// system bus. Code under test takes its connection from connect(), since Qt keeps its
// default bus connections for the life of the process.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace velmora::test {

class PrivateBus {
public:
    enum class Kind { session, system };
    // Whether the bus starts the services installed on the machine when asked for them
    // (the session configuration), or knows of none, as on a desktop without them.
    enum class Services { installed, none };

    explicit PrivateBus(Kind kind = Kind::session, Services services = Services::installed);
    // A bus that starts, when asked, only the services described in `serviceFolder`
    // (D-Bus .service files), so that a test decides what runs and whether it can start.
    PrivateBus(Kind kind, const QString& serviceFolder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    // A new connection of the test process to this bus.
    QDBusConnection connect();

private:
    void start(const QStringList& arguments);
    // The session bus's rules; `services` goes into the configuration as it stands.
    bool writeConfiguration(const QString& services);
    const char* environmentVariable() const;

    Kind m_kind;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
    QTemporaryDir m_configFolder;
};

// The bus most tests want.
using PrivateSessionBus = PrivateBus;

} // namespace velmora::test
