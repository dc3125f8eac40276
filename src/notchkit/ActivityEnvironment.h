// What the activity views read besides their own values: the animation clock, the
// scheduler for their short waits, the wall clock (meeting countdowns) and the user's
// Reduce Motion setting. The app passes its shared ones; tests pass manual ones.
#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "platform/Accessibility.h"
#include "ui/AnimationClock.h"

namespace velmora {

class AgentAppIcon;

struct ActivityEnvironment {
    AnimationClock& animations;
    Scheduler& scheduler;
    Clock& clock;
    // None: motion is never reduced.
    const Accessibility* accessibility = nullptr;
    // The agents' app icons, for the agent activities (none: no icon is drawn).
    AgentAppIcon* agentIcons = nullptr;

    // An observed read: a view that reads it while laying out follows the setting.
    bool reduceMotion() const { return accessibility && accessibility->reduceMotion(); }
};

} // namespace velmora
