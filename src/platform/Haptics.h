// The system's haptic feedback. Linux desktops have no trackpad actuator to drive, so
// the platform piece is inert; the notch still asks for it so the choice is in one place.
#pragma once

namespace velmora {

enum class HapticPattern { alignment, levelChange };

class Haptics {
public:
    virtual ~Haptics() = default;
    // Plays the pattern now.
    virtual void perform(HapticPattern pattern) = 0;
    // Whether playing a pattern can be felt at all; settings for haptics are offered only
    // then.
    virtual bool isAvailable() const { return true; }

    // The platform's haptics: does nothing on Linux.
    static Haptics& platform();
};

} // namespace velmora
