// The one source of calendar data: follows the permission to read the desktop's
// calendars, fetches the current week (always with all of tomorrow), keeps today's
// remaining events ready for the views and refreshes when the calendars change and
// once a minute. It only reads events.
#pragma once

#include "calendar/CalendarEvent.h"
#include "calendar/LocalCalendar.h"
#include "core/Observable.h"
#include "core/RawEnum.h"
#include "core/Scheduler.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>

namespace velmora {

class Clock;
class PreferenceDomain;

class CalendarController final {
public:
    using Event = CalendarEvent;
    enum class Access { notAsked, granted, denied };
    enum class Mode { day, week };
    using CalendarSource = std::function<LocalCalendar()>;

    // Reads the stored mode and the access state, follows the store's changes,
    // refreshes once and starts the minute ticker. Everything given must outlive the
    // controller.
    CalendarController(CalendarStore& store, PreferenceDomain& defaults, Scheduler& scheduler,
                       Clock& clock, CalendarSource currentCalendar = &LocalCalendar::current);
    ~CalendarController();
    CalendarController(const CalendarController&) = delete;
    CalendarController& operator=(const CalendarController&) = delete;

    Access access() const { return m_access.get(); }
    Mode mode() const { return m_mode.get(); }
    // Stores the mode under "calendarPageMode" on every call.
    void setMode(Mode mode);
    // Today's events that had not ended at the last refresh, in event order.
    const QList<Event>& events() const { return m_events.get(); }
    // Every event of the last fetch window, in the store's order.
    const QList<Event>& span() const { return m_span.get(); }
    // The time of the last refresh.
    const QDateTime& today() const { return m_today.get(); }
    // Reading was allowed and the calendar server's answer is awaited: after the user
    // asked, or before the server first answered. After a request it holds for at least
    // `leastChecking`, so that a server that is not there (which answers at once) is seen
    // to be asked before its answer shows.
    bool isChecking() const { return m_checking.get(); }
    static constexpr double leastChecking = 1.0;
    // Reading was allowed but the calendar server cannot be reached: access reads denied
    // and nothing is kept until it answers again.
    bool isUnreachable() const { return m_unreachable.get(); }
    // Reading is allowed and the server answers, but the events have not been read since
    // it last answered (or for the current window yet): what is known is not all there is,
    // so no day may be said to be free.
    bool isReading() const { return m_reading.get(); }

    void refresh(const QDateTime& now);
    // Asks for access and refreshes when the answer comes; returns at once.
    void requestAccess();

    // The events of the span that overlap the day of `date`, in event order.
    QList<Event> events(const QDateTime& date) const;
    QList<Event> tomorrow() const;
    // The seven days of the week that contains `today`, from its first day.
    QList<QDateTime> week() const;

    // The events that end after `now`, in event order.
    static QList<Event> ahead(QList<Event> events, const QDateTime& now);
    static std::optional<QUrl> joinLink(const QList<std::optional<QString>>& texts) {
        return velmora::joinLink(texts);
    }
    // How the store's authorization reads as access: only full access is granted.
    static Access accessFrom(CalendarStore::Authorization authorization);

    // The calendar the store counts days in; the views use the same one.
    LocalCalendar localCalendar() const { return m_currentCalendar(); }

private:
    Access readAccess() const;
    void readServerState();
    void scheduleTick();

    CalendarStore& m_store;
    PreferenceDomain& m_defaults;
    Scheduler& m_scheduler;
    Clock& m_clock;
    CalendarSource m_currentCalendar;
    Observable<Access> m_access{Access::notAsked};
    Observable<Mode> m_mode{Mode::day};
    Observable<QList<Event>> m_events;
    Observable<QList<Event>> m_span;
    Observable<QDateTime> m_today;
    Observable<bool> m_checking{false};
    Observable<bool> m_unreachable{false};
    Observable<bool> m_reading{false};
    // Access requests whose answer has not come yet.
    int m_requests = 0;
    // Runs out `leastChecking` after the last request.
    ScheduledTask m_checkingHold;
    ScheduledTask m_ticker;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

template <>
struct RawEnumTraits<CalendarController::Mode> {
    static constexpr std::array<std::pair<CalendarController::Mode, std::string_view>, 2> table{{
        {CalendarController::Mode::day, "day"},
        {CalendarController::Mode::week, "week"},
    }};
};

} // namespace velmora
