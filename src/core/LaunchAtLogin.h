// The app's login item as the setup and the settings see it: its status and a switch.
// Registering can fail; the implementation keeps that failure itself, so callers go on
// either way.
#pragma once

namespace velmora {

class LaunchAtLogin {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LaunchAtLogin() = default;

    virtual Status status() const = 0;
    // Registers (true) or unregisters (false) the app, then reads the status again.
    virtual void setEnabled(bool enabled) = 0;

    bool isEnabled() const { return status() == Status::enabled; }
};

} // namespace velmora
