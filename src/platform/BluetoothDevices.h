// The paired Bluetooth devices, as the headphone battery reader sees them.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmora {

struct BluetoothDevice {
    bool isConnected = false;
    std::optional<QString> name;
    // The battery properties the device answers, by name ("batteryPercentLeft",
    // "batteryPercentRight", "batteryPercentCase", "batteryPercentSingle",
    // "batteryPercentCombined"), each with the value the device gives, which should be
    // a number but need not be. A name the device does not answer is missing.
    QVariantMap properties;

    bool respondsTo(const QString& property) const { return properties.contains(property); }
    QVariant value(const QString& property) const { return properties.value(property); }
};

class BluetoothDevices {
public:
    virtual ~BluetoothDevices() = default;
    // The paired devices in the system's order; none when the list cannot be had.
    virtual std::optional<QList<BluetoothDevice>> pairedDevices() = 0;
};

} // namespace velmora
