// Linux gives every program the same access to BlueZ: there is no per-app Bluetooth
// permission, so the app is always allowed and asking has nothing to show.
#pragma once

#include "platform/BluetoothAuthorization.h"

namespace velmora {

class OpenBluetoothAuthorization final : public BluetoothAuthorization {
public:
    Status authorization() const override { return Status::allowedAlways; }
    std::unique_ptr<BluetoothAsker> ask() override { return std::make_unique<BluetoothAsker>(); }
};

} // namespace velmora
