// The paired Bluetooth audio devices of a Linux computer, from BlueZ on the system bus.
//
// BlueZ's object manager lists the devices (org.bluez.Device1) and, for those that tell
// it, their one battery level (org.bluez.Battery1.Percentage), which is given as
// "batteryPercentSingle": BlueZ knows no separate earbud or case levels. The list is kept
// here and read again after every change that BlueZ announces, so that pairedDevices()
// never waits on the bus.
#pragma once

#include "platform/BluetoothDevices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <memory>

namespace velmora {

class BusNameOwner;

class BluezDevices final : public QObject, public BluetoothDevices {
    Q_OBJECT
public:
    explicit BluezDevices(QDBusConnection bus);
    ~BluezDevices() override;

    // None until BlueZ has answered once, and while it is not running.
    std::optional<QList<BluetoothDevice>> pairedDevices() override;
    // Whether BlueZ lists a Bluetooth adapter (org.bluez.Adapter1); none as above.
    std::optional<bool> hasAdapter() const { return m_hasAdapter; }

    // The paired audio device among one object's interfaces, if it is one.
    static std::optional<BluetoothDevice> device(const QMap<QString, QVariantMap>& interfaces);

private Q_SLOTS:
    void signalled(const QDBusMessage& message);

private:
    void reload();
    void settle(std::optional<QList<BluetoothDevice>> devices, std::optional<bool> adapter);

    QDBusConnection m_bus;
    std::unique_ptr<BusNameOwner> m_owner;
    std::optional<QList<BluetoothDevice>> m_devices;
    std::optional<bool> m_hasAdapter;
    quint64 m_generation = 0;
};

} // namespace velmora
