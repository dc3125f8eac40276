#pragma once

#include "platform/CalendarAppOpener.h"

namespace velmora {

// The application GIO names as the default handler of "text/calendar" (the user's
// choice in mimeapps.list, else the desktop's), launched without arguments.
class DefaultCalendarApp final : public CalendarAppOpener {
public:
    bool openCalendarApp() override;
};

} // namespace velmora
