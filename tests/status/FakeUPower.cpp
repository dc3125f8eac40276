/*
 * Answers D-Bus reads for a small tree of power devices held in one map, and signals changes to
 * them. The constructor fills the map before it registers the object tree and then the bus name,
 * so a client that sees the name finds devices to read. `set` edits the map and may send a signal,
 * while `handleMessage` notes each read it answers with data in `calls`.
 */
#include "status/FakeUPower.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

namespace velmora::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.UPower");
const QString root = QStringLiteral("/org/freedesktop/UPower");
const QString deviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
} // namespace

const QString FakeUPower::displayDevice = root + QStringLiteral("/devices/DisplayDevice");
const QString FakeUPower::linePower = root + QStringLiteral("/devices/line_power_AC");

FakeUPower::FakeUPower(QDBusConnection bus, double percent)
    : m_bus(std::move(bus)) {
    devices[displayDevice] = {
        {QStringLiteral("Type"), 2u},
        {QStringLiteral("IsPresent"), true},
        {QStringLiteral("Percentage"), percent},
        {QStringLiteral("State"), 2u},
        {QStringLiteral("TimeToEmpty"), qlonglong(7200)},
    };
    devices[linePower] = {{QStringLiteral("Type"), 1u}, {QStringLiteral("Online"), false}};
    // SubPath lets this one object answer for the paths below the root too, so a device that `set`
    // adds needs no registration of its own.
    m_bus.registerVirtualObject(root, this, QDBusConnection::SubPath);
    appear();
}

FakeUPower::~FakeUPower() {
    m_bus.unregisterObject(root);
    vanish();
}

void FakeUPower::vanish() {
    m_bus.unregisterService(service);
}

void FakeUPower::appear() {
    m_bus.registerService(service);
}

void FakeUPower::set(const QString& path, const QVariantMap& properties, bool announce) {
    // An unknown path becomes a new device here, and EnumerateDevices then lists it.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        devices[path][it.key()] = it.value();
    if (announce) m_bus.send(propertiesChanged(path, properties));
}

QDBusMessage FakeUPower::propertiesChanged(const QString& path, const QVariantMap& changed) {
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << deviceInterface << changed << QStringList();
    return signal;
}

bool FakeUPower::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    QDBusMessage reply;
    if (message.member() == u"EnumerateDevices" && message.path() == root) {
        calls << QStringLiteral("EnumerateDevices");
        QList<QDBusObjectPath> paths;
        // The display device is left out of the list but still answers GetAll.
        for (const QString& path : devices.keys())
            if (path != displayDevice) paths << QDBusObjectPath(path);
        reply = message.createReply(QVariant::fromValue(paths));
    } else if (message.member() == u"GetAll" && devices.contains(message.path())) {
        calls << QStringLiteral("GetAll ") + message.path();
        reply = message.createReply(QVariant::fromValue(devices.value(message.path())));
    } else {
        reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                         message.member());
    }
    connection.send(reply);
    // True tells Qt that the message was dealt with, which holds for the error reply as well.
    return true;
}

} // namespace velmora::test
