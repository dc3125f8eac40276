#pragma once

#include "platform/CalendarStore.h"

#include <memory>

namespace velmora {

class PreferenceDomain;

// The desktop's calendars in Evolution Data Server, read through libecal: every
// enabled calendar, its events expanded into occurrences, and a live view per calendar
// whose change notices call onChange. Linux has no calendar permission, so access is
// the user's consent, kept under "calendarAccess" (absent: not asked; false: taken
// back), while the server can be reached.
//
// The server's signals arrive through GLib's main context, which Qt's event loop
// dispatches; no thread of its own is needed.
class EdsCalendarStore final : public CalendarStore {
public:
    explicit EdsCalendarStore(PreferenceDomain& defaults);
    ~EdsCalendarStore() override;

    Authorization authorizationStatus() override;
    void requestFullAccess(
        std::function<void(bool granted, std::optional<QString> error)> completion) override;
    QList<Item> events(const QDateTime& start, const QDateTime& end) override;

    static constexpr const char* consentKey = "calendarAccess";

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
