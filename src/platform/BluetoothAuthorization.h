// Whether the app may use Bluetooth, and a way to make the system ask the user.
#pragma once

#include <memory>

namespace velmora {

// Keeps a pending Bluetooth request alive; dropping it ends the request.
class BluetoothAsker {
public:
    virtual ~BluetoothAsker() = default;
};

class BluetoothAuthorization {
public:
    // `unavailable`: the system has no Bluetooth at all, so there is nothing to allow.
    enum class Status { notDetermined, restricted, denied, allowedAlways, unavailable };

    virtual ~BluetoothAuthorization() = default;

    virtual Status authorization() const = 0;
    // Starts asking the user when the system has not decided yet; returns at once.
    virtual std::unique_ptr<BluetoothAsker> ask() = 0;
};

} // namespace velmora
