#pragma once

#include "platform/CalendarAppOpener.h"

namespace velmora::test {

// Counts the launches; `available` says whether a calendar application exists.
class FakeCalendarAppOpener final : public CalendarAppOpener {
public:
    bool available = true;
    int launches = 0;
    bool openCalendarApp() override {
        if (!available) return false;
        ++launches;
        return true;
    }
};

} // namespace velmora::test
