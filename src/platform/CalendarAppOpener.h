// Opens the desktop's calendar application. Desktop calendars offer no link that shows
// one event, so this opens the application alone.
#pragma once

namespace velmora {

class CalendarAppOpener {
public:
    virtual ~CalendarAppOpener() = default;
    // Starts the default handler of text/calendar; false when there is none or it would
    // not start.
    virtual bool openCalendarApp() = 0;
};

} // namespace velmora
