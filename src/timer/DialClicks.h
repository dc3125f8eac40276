// Which detents of the turning dial click, and one click: a sound and a haptic.
#pragma once

#include "timer/DialSounds.h"

#include <optional>

namespace velmora {

class Haptics;

class DialClicks final {
public:
    // The detent that clicked last.
    std::optional<int> last;

    // Fast movement clicks at most every `every` detents; the detent a settle ends on
    // (`ending`) always clicks unless it clicked last.
    bool shouldClick(int index, int every, bool ending);
};

class DialFeedback final {
public:
    DialFeedback(DialSounds& sounds, Haptics& haptics)
        : m_sounds(sounds)
        , m_haptics(haptics) {}
    // The app's sounds and haptics.
    static DialFeedback& shared();

    void click(bool major);
    DialSounds& sounds() const { return m_sounds; }
    Haptics& haptics() const { return m_haptics; }

private:
    DialSounds& m_sounds;
    Haptics& m_haptics;
};

} // namespace velmora
