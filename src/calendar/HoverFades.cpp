/*
 * Keeps one animated level per event id; the null pointer that the lookup inserts marks an event's
 * first sighting.
 */
#include "calendar/HoverFades.h"

namespace velmora {

double HoverFades::level(const CalendarEvent& event, bool hovered) {
    const double target = hovered ? 1 : 0;
    auto& level = m_levels[event.id];
    if (!level)
        level = std::make_shared<AnimatedValue<double>>(target, m_clock);
    else
        level->set(target, Animation::easeOut(0.12));
    return level->value();
}

} // namespace velmora
