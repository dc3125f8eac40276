/*
 * Serves a small tree of D-Bus objects from one connection: the daemon, and a device and a share
 * object per added id. The daemon answers from the owner's m_order and m_devices, so a change is
 * seen by the next query. State is changed before the matching signal is sent, so a client that
 * reacts by asking again gets the new answer.
 */
#include "support/FakeKdeConnect.h"

#include <QDBusMessage>

namespace velmora::test {

namespace {
const QString fakeKdeConnectService = QStringLiteral("org.kde.kdeconnect");
const QString fakeKdeConnectDaemonPath = QStringLiteral("/modules/kdeconnect");
const QString fakeKdeConnectDevicesPrefix = QStringLiteral("/modules/kdeconnect/devices/");
} // namespace

QStringList FakeKdeConnectDaemon::devices(bool onlyReachable, bool onlyPaired) const {
    QStringList ids;
    for (const QString& id : m_owner.m_order) {
        const FakeKdeConnectDevice& device = *m_owner.m_devices.at(id).device;
        // Each flag only narrows the list; with both false every device is returned, in the order
        // added.
        if ((onlyReachable && !device.m_reachable) || (onlyPaired && !device.m_trusted)) continue;
        ids << id;
    }
    return ids;
}

void FakeKdeConnectShare::shareUrls(const QStringList& urls) {
    // Checked before `failing`, so a held call is accepted or refused by the flag's value when it
    // is answered.
    if (holding) {
        // Stops QtDBus from replying when the slot returns; the connection and message are copied
        // because they can only be asked for during the call.
        setDelayedReply(true);
        m_held.push_back({connection(), message(), urls});
        return;
    }
    if (failing) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("The device went away"));
        return;
    }
    received.push_back(urls);
}

int FakeKdeConnectShare::answerHeld() {
    // Emptying m_held first means each call is answered once. Refused calls count in the result
    // but are not added to `received`.
    const std::vector<Held> held = std::exchange(m_held, {});
    for (const Held& each : held) {
        if (failing) {
            each.bus.send(each.call.createErrorReply(QDBusError::Failed,
                                                     QStringLiteral("The device went away")));
            continue;
        }
        received.push_back(each.urls);
        each.bus.send(each.call.createReply());
    }
    return int(held.size());
}

FakeKdeConnect::FakeKdeConnect(QDBusConnection connection)
    : m_connection(std::move(connection)) {}

FakeKdeConnect::~FakeKdeConnect() {
    m_connection.unregisterService(fakeKdeConnectService);
    for (const QString& id : m_order) {
        // Unregistering a path leaves its children registered, so the share path needs its own
        // call.
        m_connection.unregisterObject(fakeKdeConnectDevicesPrefix + id + QStringLiteral("/share"));
        m_connection.unregisterObject(fakeKdeConnectDevicesPrefix + id);
    }
    m_connection.unregisterObject(fakeKdeConnectDaemonPath);
}

bool FakeKdeConnect::start() {
    // The object comes before the name, so whoever sees the name appear can already call it.
    return m_connection.registerObject(fakeKdeConnectDaemonPath, &m_daemon, QDBusConnection::ExportAllSlots) &&
           m_connection.registerService(fakeKdeConnectService);
}

void FakeKdeConnect::addDevice(const QString& id, const QString& name, bool reachable,
                               bool trusted) {
    // The id becomes part of an object path, so it may hold only letters, digits and underscores,
    // and must be new.
    Entry entry{std::make_unique<FakeKdeConnectDevice>(), std::make_unique<FakeKdeConnectShare>()};
    entry.device->m_name = name;
    entry.device->m_reachable = reachable;
    entry.device->m_trusted = trusted;
    m_connection.registerObject(fakeKdeConnectDevicesPrefix + id, entry.device.get(),
                                QDBusConnection::ExportAllProperties);
    m_connection.registerObject(fakeKdeConnectDevicesPrefix + id + QStringLiteral("/share"), entry.share.get(),
                                QDBusConnection::ExportAllSlots);
    m_order << id;
    // Moves only the owning pointers; the registered objects keep their addresses.
    m_devices[id] = std::move(entry);
    QDBusMessage added = QDBusMessage::createSignal(fakeKdeConnectDaemonPath, QStringLiteral("org.kde.kdeconnect.daemon"),
                                                    QStringLiteral("deviceAdded"));
    added << id;
    m_connection.send(added);
}

void FakeKdeConnect::setReachable(const QString& id, bool reachable) {
    // An unknown id throws std::out_of_range.
    m_devices.at(id).device->m_reachable = reachable;
    QDBusMessage changed = QDBusMessage::createSignal(
        fakeKdeConnectDaemonPath, QStringLiteral("org.kde.kdeconnect.daemon"),
        QStringLiteral("deviceVisibilityChanged"));
    changed << id << reachable;
    m_connection.send(changed);
}

} // namespace velmora::test
