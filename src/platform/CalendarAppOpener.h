// Opens the desktop's calendar application, showing one event where the application
// can be told which.
#pragma once

#include <QString>

#include <optional>

namespace velmora {

// Where an event lives in the calendar database: the calendar (the source's uid), the
// event's uid within it and, for one occurrence of a repeating event, its recurrence id.
struct CalendarEventLocation {
    QString calendar;
    QString event;
    std::optional<QString> occurrence;
    bool operator==(const CalendarEventLocation&) const = default;
};

class CalendarAppOpener {
public:
    virtual ~CalendarAppOpener() = default;
    // Starts the default handler of text/calendar showing that one event; false when the
    // handler cannot be told which event to show, or would not start.
    virtual bool openEvent(const CalendarEventLocation& event) = 0;
    // Starts the default handler of text/calendar; false when there is none or it would
    // not start.
    virtual bool openCalendarApp() = 0;
};

} // namespace velmora
