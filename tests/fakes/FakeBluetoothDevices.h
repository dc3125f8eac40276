// Paired Bluetooth devices that a test lists by hand.
#pragma once

#include "platform/BluetoothDevices.h"

namespace velmora::test {

class FakeBluetoothDevices final : public BluetoothDevices {
public:
    std::optional<QList<BluetoothDevice>> devices = QList<BluetoothDevice>{};
    std::optional<QList<BluetoothDevice>> pairedDevices() override { return devices; }

    static BluetoothDevice device(const QString& name, bool isConnected, QVariantMap properties) {
        return {isConnected, name, std::move(properties)};
    }
};

} // namespace velmora::test
