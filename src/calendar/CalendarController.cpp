/*
 * Holds the observable calendar state the views read and renews it in refresh. That runs at
 * construction, when the store reports a change, on a 60 second tick and when an access request is
 * answered. A refresh reads the authorization first; with full access it fetches one span of
 * events, from which today's remaining events and the lists for single days are cut. Callbacks
 * given to the store hold a weak pointer to m_life, so one that arrives after destruction returns
 * before touching the controller.
 */
#include "calendar/CalendarController.h"

#include "core/Clock.h"
#include "core/PreferenceDomain.h"
#include "platform/CalendarStore.h"

namespace velmora {

namespace {

const QString modeKey = QStringLiteral("calendarPageMode");
constexpr double tickSeconds = 60;

} // namespace

CalendarController::CalendarController(CalendarStore& store, PreferenceDomain& defaults,
                                       Scheduler& scheduler, Clock& clock,
                                       CalendarSource currentCalendar)
    : m_store(store)
    , m_defaults(defaults)
    , m_scheduler(scheduler)
    , m_clock(clock)
    , m_currentCalendar(std::move(currentCalendar)) {
    // A missing or unknown stored value counts as day.
    m_mode.set(m_defaults.string(modeKey) == QStringLiteral("week") ? Mode::week : Mode::day);
    m_today.set(m_clock.now());
    m_access.set(readAccess());
    m_store.onChange = [this, life = std::weak_ptr<int>(m_life)] {
        if (!life.expired()) refresh(m_clock.now());
    };
    refresh(m_clock.now());
    scheduleTick();
}

CalendarController::~CalendarController() {
    // The store outlives the controller and must not keep a callback that captures it.
    m_store.onChange = nullptr;
}

void CalendarController::setMode(Mode mode) {
    // Writes "day" or "week" from the table in the header, the same text the constructor compares
    // with.
    m_defaults.set(toRaw(mode), modeKey);
    m_mode.set(mode);
}

CalendarController::Access CalendarController::accessFrom(CalendarStore::Authorization status) {
    switch (status) {
    case CalendarStore::Authorization::notDetermined:
        return Access::notAsked;
    case CalendarStore::Authorization::fullAccess:
        return Access::granted;
    case CalendarStore::Authorization::restricted:
    case CalendarStore::Authorization::denied:
    // Write-only access cannot read events.
    case CalendarStore::Authorization::writeOnly:
        return Access::denied;
    }
    // Reached only by a value outside the enum, which gives no access. Without a default case the
    // compiler can warn when a new status is not handled.
    return Access::denied;
}

CalendarController::Access CalendarController::readAccess() const {
    return accessFrom(m_store.authorizationStatus());
}

void CalendarController::readServerState() {
    // Any one of the three keeps the state on. An answer after 0.1 seconds brings m_requests back
    // to 0, but the hold still keeps the check visible until its second is over.
    m_checking.set(m_requests > 0 || m_checkingHold.isPending() || m_store.isReaching());
    m_unreachable.set(m_store.isUnreachable());
}

void CalendarController::refresh(const QDateTime& now) {
    m_today.set(now);
    m_access.set(readAccess());
    readServerState();
    if (m_access.peek() != Access::granted) {
        // Without access nothing of the calendar may be kept: the meeting alerts and
        // the day marks read the span, not only today's events.
        m_events.set({});
        m_span.set({});
        m_reading.set(false);
        return;
    }
    const LocalCalendar calendar = m_currentCalendar();
    const QDateTime dayStart = calendar.startOfDay(now);
    // The start of the day after tomorrow: all of tomorrow is always fetched.
    const QDateTime afterTomorrow =
        calendar.local(dayStart).date().addDays(2).startOfDay(calendar.timeZone).toUTC();
    // Counting calendar days instead of adding 48 hours keeps the end at a day's start when the
    // clocks change. A refresh on the 10th ends the window at the start of the 12th.
    const QDateTime windowEnd = afterTomorrow.isValid() ? afterTomorrow : dayStart;
    QDateTime start = dayStart;
    QDateTime end = windowEnd;
    // The window starts with the week, so days already past are fetched too. In a week from
    // Monday, a refresh on Sunday has a week end at Monday's start, and the later Tuesday's start
    // is taken so that tomorrow is complete.
    if (const auto week = calendar.weekInterval(now)) {
        start = week->start;
        end = std::max(week->end, windowEnd);
    }

    QList<Event> span;
    for (const CalendarStore::Item& item : m_store.events(start, end))
        span << Event::from(item);
    // Asked after the fetch, because the answer concerns the window that was just requested.
    m_reading.set(m_store.isReading());
    m_span.set(span);

    QList<Event> today;
    for (const Event& event : span)
        if (event.falls(now, calendar)) today << event;
    m_events.set(ahead(std::move(today), now));
}

void CalendarController::requestAccess() {
    // Counted before the store is asked, since the answer may come before the call returns. A
    // second request replaces the hold and so starts its second again.
    ++m_requests;
    m_checkingHold = m_scheduler.after(seconds(leastChecking), [this] { readServerState(); });
    m_store.requestFullAccess(
        [this, life = std::weak_ptr<int>(m_life)](bool, std::optional<QString>) {
            // The answer itself is not needed: the access state is read again.
            if (life.expired()) return;
            // Follows the life check because the counter is a member of the controller.
            --m_requests;
            m_access.set(readAccess());
            refresh(m_clock.now());
        });
    // Shows the check at once instead of at the next refresh.
    readServerState();
}

QList<CalendarController::Event> CalendarController::events(const QDateTime& date) const {
    const LocalCalendar calendar = m_currentCalendar();
    QList<Event> day;
    // Only the last fetch is searched, so an empty list for a day outside its window does not mean
    // that day is free. The span is in the store's order, hence the sort.
    for (const Event& event : m_span.get())
        if (event.falls(date, calendar)) day << event;
    Event::sort(day);
    return day;
}

QList<CalendarController::Event> CalendarController::tomorrow() const {
    const QDateTime& today = m_today.get();
    return events(m_currentCalendar().addingDays(today, 1).value_or(today));
}

QList<QDateTime> CalendarController::week() const {
    const LocalCalendar calendar = m_currentCalendar();
    const QDateTime& today = m_today.get();
    const auto interval = calendar.weekInterval(today);
    // Without a week interval the seven days are counted from today.
    const QDateTime first = interval ? interval->start : calendar.startOfDay(today);
    QList<QDateTime> days;
    for (int i = 0; i < 7; ++i)
        if (const auto day = calendar.addingDays(first, i)) days << *day;
    return days;
}

QList<CalendarController::Event> CalendarController::ahead(QList<Event> events,
                                                           const QDateTime& now) {
    // An event that ends exactly now is over: one ending at 10:00 is kept at 9:59 and dropped at
    // 10:00. Events under way stay.
    events.removeIf([&](const Event& event) { return event.end <= now; });
    Event::sort(events);
    return events;
}

void CalendarController::scheduleTick() {
    // Each task runs once and sets up the next, so the 60 seconds count from the end of the last
    // refresh and are not aligned to the full minute.
    m_ticker = m_scheduler.after(seconds(tickSeconds), [this] {
        refresh(m_clock.now());
        scheduleTick();
    });
}

} // namespace velmora
