// KDE Connect's daemon on a test bus, as far as sending files needs it: the daemon
// object /modules/kdeconnect (org.kde.kdeconnect.daemon.devices(onlyReachable,
// onlyPaired) and its deviceVisibilityChanged signal), one object per device under
// /modules/kdeconnect/devices/<id> (org.kde.kdeconnect.device with the properties
// name, isReachable and isTrusted) and its share plugin at .../share
// (org.kde.kdeconnect.device.share.shareUrls), which records what it was given or
// refuses it when the device is set to fail, and may hold its answer for a while.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

#include <map>
#include <memory>

namespace velmora::test {

class FakeKdeConnect;

class FakeKdeConnectDaemon final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.daemon")
public:
    explicit FakeKdeConnectDaemon(FakeKdeConnect& owner)
        : m_owner(owner) {}
public Q_SLOTS:
    QStringList devices(bool onlyReachable, bool onlyPaired) const;

private:
    FakeKdeConnect& m_owner;
};

class FakeKdeConnectDevice final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.device")
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(bool isReachable READ isReachable)
    Q_PROPERTY(bool isTrusted READ isTrusted)
public:
    QString name() const { return m_name; }
    bool isReachable() const { return m_reachable; }
    bool isTrusted() const { return m_trusted; }

    QString m_name;
    bool m_reachable = true;
    bool m_trusted = true;
};

class FakeKdeConnectShare final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.device.share")
public:
    bool failing = false;
    // Takes the files at once but answers only when answerHeld() is called, as a busy
    // daemon does.
    bool holding = false;
    // Every list of URLs received.
    std::vector<QStringList> received;
    // The calls held, not yet answered.
    int heldCalls() const { return int(m_held.size()); }
    // Answers the calls held so far (each as `failing` says now); how many there were.
    int answerHeld();
public Q_SLOTS:
    void shareUrls(const QStringList& urls);

private:
    struct Held {
        QDBusConnection bus;
        QDBusMessage call;
        QStringList urls;
    };
    std::vector<Held> m_held;
};

class FakeKdeConnect {
public:
    explicit FakeKdeConnect(QDBusConnection connection);
    ~FakeKdeConnect();
    FakeKdeConnect(const FakeKdeConnect&) = delete;
    FakeKdeConnect& operator=(const FakeKdeConnect&) = delete;

    // Takes the daemon's name on the bus; false when that failed.
    bool start();
    void addDevice(const QString& id, const QString& name, bool reachable, bool trusted = true);
    // Changes a device's reachability and says so as the daemon does.
    void setReachable(const QString& id, bool reachable);
    FakeKdeConnectShare& share(const QString& id) { return *m_devices.at(id).share; }

private:
    friend class FakeKdeConnectDaemon;
    struct Entry {
        std::unique_ptr<FakeKdeConnectDevice> device;
        std::unique_ptr<FakeKdeConnectShare> share;
    };
    QDBusConnection m_connection;
    FakeKdeConnectDaemon m_daemon{*this};
    QStringList m_order;
    std::map<QString, Entry> m_devices;
};

} // namespace velmora::test
