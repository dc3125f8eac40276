/*
 * Thins the dial's detents down to the ones that click, and gives each click as a sound together
 * with a haptic.
 */
#include "timer/DialClicks.h"

#include "platform/Haptics.h"

#include <cstdlib>

namespace velmora {

bool DialClicks::shouldClick(int index, int every, bool ending) {
    if (last == index) return false;
    if (!last || ending) {
        last = index;
        return true;
    }
    // With `every` 3 and last 10, detents 11 and 12 stay silent, while 13 or 7 clicks.
    if (std::abs(index - *last) < every) return false;
    last = index;
    return true;
}

DialFeedback& DialFeedback::shared() {
    static DialFeedback feedback(DialSounds::shared(), Haptics::platform());
    return feedback;
}

void DialFeedback::click(bool major) {
    m_sounds.play(major ? DialSounds::Sound::majorTick : DialSounds::Sound::tick);
    m_haptics.perform(major ? HapticPattern::levelChange : HapticPattern::alignment);
}

} // namespace velmora
