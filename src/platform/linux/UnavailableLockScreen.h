// No program can draw above a Linux screen locker (X11 or Wayland): the locker grabs the
// display and keeps its own window on top. So the lock-screen space has no window-server
// calls (every window handed to it is refused with a logged reason) and there is no
// system clock to host.
#pragma once

#include "platform/LockScreenClock.h"
#include "platform/LockScreenSpace.h"

#include <memory>

namespace velmora {

inline std::unique_ptr<LockScreenSpace> makeUnavailableLockScreenSpace() {
    return std::make_unique<WindowServerSpace>(WindowServerSpace::Calls{});
}

inline std::unique_ptr<LockScreenClock> makeUnavailableLockScreenClock() {
    return nullptr;
}

} // namespace velmora
