// The hover looks of a view's events: for each event, how far its hovered look has come
// (0 at rest, 1 hovered). A change of the hovered state eases out over 0.12 s; painting
// reads the current level, so the view repaints on each frame of the change only.
#pragma once

#include "calendar/CalendarEvent.h"
#include "ui/AnimatedValue.h"

#include <QHash>
#include <QString>

#include <memory>

namespace velmora {

class HoverFades {
public:
    explicit HoverFades(AnimationClock& clock = AnimationClock::shared())
        : m_clock(clock) {}

    // The level of `event`'s look, heading for `hovered`. An event seen for the first
    // time starts at its state without a fade.
    double level(const CalendarEvent& event, bool hovered);

private:
    AnimationClock& m_clock;
    QHash<QString, std::shared_ptr<AnimatedValue<double>>> m_levels;
};

} // namespace velmora
