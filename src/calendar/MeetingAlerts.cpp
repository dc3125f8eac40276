/*
 * Each evaluation reads the settings and the calendar's span, picks one event, publishes it with
 * its phase, fires the callbacks that are due and books a single wake-up for the next boundary.
 * The observation loop, that wake-up and dismiss() all go through update(). The static functions
 * keep no state: they work on the time and the dismissed ids passed in. candidate() and
 * nextChange() must agree on eligibility and windows, or the answer could change with no wake-up
 * booked for it.
 */
#include "calendar/MeetingAlerts.h"

#include "calendar/CalendarController.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/ObservationLoop.h"
#include "platform/UrlOpener.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace velmora {

Q_LOGGING_CATEGORY(lcMeetings, "com.tarrow.velmora.Meetings")

namespace {

constexpr qint64 lead = 300;            // s before the start
constexpr qint64 reachWithLink = 600;   // s after the start
constexpr qint64 reachWithoutLink = 60; // s after the start
constexpr qint64 freshFor = 60;         // s after the start
// Lands the evaluation just after a boundary, so that the boundary's state is seen.
constexpr double wakeSlack = 0.05;

bool eligible(const CalendarEvent& event, bool allEvents, const QSet<QString>& dismissed) {
    return !event.isAllDay && (allEvents || event.joinURL) && !dismissed.contains(event.id);
}

bool contains(const MeetingAlerts::Window& window, const QDateTime& now) {
    return window.first <= now && now < window.second;
}

// Also true for any time before the start, so an upcoming meeting counts as fresh.
bool isFresh(const QDateTime& start, const QDateTime& now) {
    return now < start.addSecs(freshFor);
}

} // namespace

MeetingAlerts::MeetingAlerts(CalendarController& calendar, AppSettings& settings, UrlOpener& opener,
                             Scheduler& scheduler, Clock& clock)
    : m_calendar(calendar)
    , m_settings(settings)
    , m_opener(opener)
    , m_scheduler(scheduler)
    , m_clock(clock) {
    // The weak pointer expires with the engine, so a later run of the loop does not touch a
    // destroyed object.
    keepObserving([this, life = std::weak_ptr<int>(m_life)] {
        if (!life.expired()) update(m_clock.now());
    });
}

// A linked event from 10:00 to 10:30 has the window 9:55 to 10:10, and without a link 9:55 to
// 10:01. If the linked one ended at 10:04, the window would close then.
MeetingAlerts::Window MeetingAlerts::window(const CalendarEvent& event) {
    const QDateTime lower = event.start.addSecs(-lead);
    const qint64 reach = event.joinURL ? reachWithLink : reachWithoutLink;
    QDateTime upper = std::min(event.start.addSecs(reach), event.end);
    // An end before the lead time would reverse the range. This makes it empty instead, as the
    // upper bound is exclusive.
    if (upper < lower) upper = lower;
    return {lower, upper};
}

// With 130 s left, 130 / 60 is about 2.17 and rounds up to 3 minutes; exactly 60 s left gives 1.
MeetingAlerts::Phase MeetingAlerts::phase(const QDateTime& start, const QDateTime& now) {
    if (now >= start) return Phase::started();
    const double left = double(now.msecsTo(start)) / 1000.0;
    return Phase::upcoming(std::max<qint64>(1, qint64(std::ceil(left / 60))));
}

std::optional<CalendarEvent> MeetingAlerts::candidate(const QList<CalendarEvent>& events,
                                                      const QDateTime& now, bool allEvents,
                                                      const QSet<QString>& dismissed) {
    std::optional<CalendarEvent> best;
    for (const CalendarEvent& event : events) {
        if (!eligible(event, allEvents, dismissed) || !contains(window(event), now)) continue;
        if (!best) {
            best = event;
            continue;
        }
        // At 10:03 a linked meeting from 10:00 is stale, so one starting at 10:05 takes its place
        // despite the later start.
        const bool fresh = isFresh(event.start, now);
        const bool bestFresh = isFresh(best->start, now);
        // A fresh one beats a stale one; else the earlier start, then the list order.
        if (fresh != bestFresh ? fresh : event.start < best->start) best = event;
    }
    return best;
}

std::optional<QDateTime> MeetingAlerts::nextChange(const QList<CalendarEvent>& events,
                                                   const QDateTime& now, bool allEvents,
                                                   const QSet<QString>& dismissed) {
    std::optional<QDateTime> next;
    const auto consider = [&](const QDateTime& time) {
        // A boundary equal to now is already part of the current answer; booking it again would
        // wake the engine without progress.
        if (time > now && (!next || time < *next)) next = time;
    };
    for (const CalendarEvent& event : events) {
        if (!eligible(event, allEvents, dismissed)) continue;
        const Window bounds = window(event);
        consider(bounds.first);
        consider(bounds.second);
        consider(event.start.addSecs(freshFor));
        if (contains(bounds, now) && now < event.start) {
            // The moment the minute count next drops (the start itself in the last minute).
            const Phase count = phase(event.start, now);
            const qint64 minutes = std::get<Phase::Upcoming>(count.value).minutes;
            // With 130 s left the count is 3, so it next drops at 2 * 60 = 120 s before the start.
            consider(event.start.addSecs(-(minutes - 1) * 60));
        }
    }
    return next;
}

void MeetingAlerts::update(const QDateTime& now) {
    const bool enabled = m_settings.meetingAlerts();
    const bool allEvents = m_settings.meetingAlertsAllEvents();
    const QList<CalendarEvent>& span = m_calendar.span();

    std::optional<CalendarEvent> event;
    if (enabled) event = candidate(span, now, allEvents, m_dismissed);
    std::optional<Meeting> meeting;
    std::optional<Phase> phase;
    if (event) {
        meeting = Meeting::from(*event);
        phase = MeetingAlerts::phase(meeting->start, now);
    }
    // Meeting and phase are compared as a pair, and the observables are left alone when neither
    // has changed.
    if (std::pair(meeting, phase) != m_shown) {
        m_shown = {meeting, phase};
        m_meeting.set(meeting);
        m_phase.set(phase);
    }
    if (meeting) fireCallbacks(*meeting, *phase, now);
    // Computed after the callbacks, so that a meeting dismissed inside one no longer contributes a
    // boundary.
    scheduleWake(enabled ? nextChange(span, now, allEvents, m_dismissed) : std::nullopt);
}

void MeetingAlerts::fireCallbacks(const Meeting& meeting, const Phase& phase,
                                  const QDateTime& now) {
    const auto* upcoming = std::get_if<Phase::Upcoming>(&phase.value);
    // The phase check is needed because isFresh() alone also holds before the start.
    const bool fresh = phase.isStarted() && isFresh(meeting.start, now);
    // Copies: a callback may replace itself.
    if (auto card = onCard; card && ((upcoming && upcoming->minutes <= 1) || fresh)) {
        if (!m_carded.contains(meeting.id)) {
            // Recorded before the call, so that a callback leading back into update() does not
            // fire the card twice. Without a callback nothing is recorded, and one set later in
            // the window can still fire.
            m_carded.insert(meeting.id);
            card(meeting);
        }
    }
    if (auto start = onStart; start && fresh) {
        if (!m_announced.contains(meeting.id)) {
            m_announced.insert(meeting.id);
            start(meeting);
        }
    }
}

void MeetingAlerts::scheduleWake(const std::optional<QDateTime>& time) {
    // Each evaluation replaces the pending wake-up, so at most one is outstanding.
    m_wake.cancel();
    if (!time) return;
    // The clock is read again because callbacks may have taken time since the evaluation began; a
    // moment already past gives a wait of zero.
    const double wait = std::max(0.0, double(m_clock.now().msecsTo(*time)) / 1000.0);
    m_wake =
        m_scheduler.after(seconds(wait + wakeSlack), [this, life = std::weak_ptr<int>(m_life)] {
            if (!life.expired()) update(m_clock.now());
        });
}

// A meeting without a link has nothing to open, so it is dismissed and counts as joined. After a
// failed opening it stays undismissed and can be tried again.
bool MeetingAlerts::join(const Meeting& meeting) {
    if (meeting.joinURL && !m_opener.open(*meeting.joinURL)) {
        // The log gets the scheme and not the link itself.
        const QString scheme = meeting.joinURL->scheme();
        qCCritical(lcMeetings, "Nothing opened a %s meeting link",
                   qUtf8Printable(scheme.isEmpty() ? QStringLiteral("link") : scheme));
        return false;
    }
    dismiss(meeting);
    return true;
}

void MeetingAlerts::dismiss(const Meeting& meeting) {
    m_dismissed.insert(meeting.id);
    // Evaluating at once lets the next eligible meeting take over without waiting for a wake-up.
    update(m_clock.now());
}

} // namespace velmora
