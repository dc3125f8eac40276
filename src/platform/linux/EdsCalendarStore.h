#pragma once

#include "core/Scheduler.h"
#include "platform/CalendarStore.h"

#include <QDBusConnection>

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
//
// Once it has reached for the server, the store follows the server's bus names (the
// source registry's and the calendar factory's) on `bus`, the session bus the server
// runs on. When either goes, what was read is dropped and the server reads as
// unreachable (denied) at once; when one comes back, when the registry gets its calendars
// back, or when a later call finds the server again, the store connects anew and the caller
// hears of it.
class EdsCalendarStore final : public CalendarStore {
public:
    // `scheduler` paces the log lines of a server that keeps going and coming back.
    explicit EdsCalendarStore(PreferenceDomain& defaults,
                              QDBusConnection bus = QDBusConnection::sessionBus(),
                              Scheduler& scheduler = BootTimeScheduler::shared());
    ~EdsCalendarStore() override;

    Authorization authorizationStatus() override;
    void requestFullAccess(
        std::function<void(bool granted, std::optional<QString> error)> completion) override;
    QList<Item> events(const QDateTime& start, const QDateTime& end) override;
    bool isReaching() override;
    bool isUnreachable() override;
    bool isReading() override;

    static constexpr const char* consentKey = "calendarAccess";

private:
    struct Connection;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
