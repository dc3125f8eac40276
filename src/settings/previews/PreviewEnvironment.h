// What the settings previews read besides the settings store: the animation clock for
// their animations, the scheduler their demonstrations sleep on, the wall clock the
// timer-style countdown follows, and the user's Reduce Motion setting. The app installs
// its own once at start-up; tests install manual ones.
#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "platform/Accessibility.h"
#include "ui/AnimationClock.h"

namespace velmora {

struct PreviewEnvironment {
    AnimationClock* animations = nullptr;
    Scheduler* scheduler = nullptr;
    Clock* clock = nullptr;
    // None: motion is never reduced.
    const Accessibility* accessibility = nullptr;

    // An observed read, so a demonstration keyed by it restarts on a change.
    bool reduceMotion() const { return accessibility && accessibility->reduceMotion(); }

    // The installed environment; fields left empty fall back to the app's shared clock,
    // scheduler and wall clock.
    static PreviewEnvironment shared();
    static void setShared(const PreviewEnvironment& environment);
};

} // namespace velmora
