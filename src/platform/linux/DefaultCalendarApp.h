#pragma once

#include "platform/CalendarAppOpener.h"

namespace velmora {

// The application GIO names as the default handler of "text/calendar" (the user's
// choice in mimeapps.list, else the desktop's). GNOME Calendar and Evolution, which
// show Evolution Data Server's calendars, can be started on one event; any other
// handler is only launched.
class DefaultCalendarApp final : public CalendarAppOpener {
public:
    bool openEvent(const CalendarEventLocation& event) override;
    bool openCalendarApp() override;
};

} // namespace velmora
