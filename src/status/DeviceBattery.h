// Reads the battery levels of connected headphones from the paired Bluetooth devices.
#pragma once

#include "platform/BluetoothDevices.h"
#include "activity/HeadphoneBattery.h"

#include <QString>

#include <optional>

namespace velmora {

struct DeviceBattery {
    DeviceBattery() = delete;

    // The levels of the first connected paired device whose name is exactly `name` (as
    // the audio output reports it; Unicode-equivalent spellings match, letter case
    // counts). Absent when there is no such device or it reports no level at all.
    // Main thread only.
    static std::optional<HeadphoneBattery> battery(BluetoothDevices& devices,
                                                   const QString& forDeviceNamed);

private:
    // One level in 1...100, read only when the device answers the property.
    static std::optional<qint64> percent(const QString& property, const BluetoothDevice& device);
};

} // namespace velmora
