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
// Every call into the server (the registry, opening a calendar, expanding occurrences)
// runs on a worker thread of the store's own, so a slow or starting server never holds
// up the interface: events() returns what the last read found for the window and asks
// for a fresh read when needed; the answers come back on the main thread, and onChange
// tells the caller to read again. Until the server has answered, the consent is not yet
// access: the store is reaching the server (notDetermined). The server's signals arrive
// through GLib's main context, which Qt's event loop dispatches.
class EdsCalendarStore final : public CalendarStore {
public:
    explicit EdsCalendarStore(PreferenceDomain& defaults);
    ~EdsCalendarStore() override;

    Authorization authorizationStatus() override;
    void requestFullAccess(
        std::function<void(bool granted, std::optional<QString> error)> completion) override;
    QList<Item> events(const QDateTime& start, const QDateTime& end) override;
    bool isReaching() override;

    static constexpr const char* consentKey = "calendarAccess";

private:
    struct Connection;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
