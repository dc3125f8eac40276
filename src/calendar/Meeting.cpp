/*
 * Copies what an alert needs out of a calendar event and formats its time range, appending the
 * service's name when the join link's host is a known one.
 */
#include "calendar/Meeting.h"

#include "calendar/CalendarEvent.h"
#include "calendar/MeetingService.h"

namespace velmora {

Meeting Meeting::from(const CalendarEvent& event) {
    return {event.id, event.title, event.start, event.end, event.color, event.joinURL};
}

QString Meeting::subtitle(const LocalCalendar& calendar) const {
    QString text = calendar.shortTime(start) + QStringLiteral(" – ") + calendar.shortTime(end);
    if (joinURL)
        if (const auto service = meetingService(*joinURL))
            text += QStringLiteral(" · ") + name(*service);
    return text;
}

} // namespace velmora
