#pragma once

#include "platform/CalendarAppOpener.h"

#include <vector>

namespace velmora::test {

// Records the launches; `available` says whether a calendar application exists and
// `showsEvents` whether it can be told to show one event.
class FakeCalendarAppOpener final : public CalendarAppOpener {
public:
    bool available = true;
    bool showsEvents = false;
    int launches = 0;
    std::vector<CalendarEventLocation> eventsShown;
    bool openEvent(const CalendarEventLocation& event) override {
        if (!available || !showsEvents) return false;
        eventsShown.push_back(event);
        return true;
    }
    bool openCalendarApp() override {
        if (!available) return false;
        ++launches;
        return true;
    }
};

} // namespace velmora::test
