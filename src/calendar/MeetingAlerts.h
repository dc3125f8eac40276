// Picks the one meeting the notch alerts for and its phase (counting down the last
// five minutes, or started), fires the card callback and the start callback once per
// meeting, and opens a meeting's link when the user joins. It never polls: it
// evaluates when what it read changes and at the next moment its answer can change.
#pragma once

#include "calendar/CalendarEvent.h"
#include "calendar/Meeting.h"
#include "core/Observable.h"
#include "core/Scheduler.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace velmora {

class AppSettings;
class CalendarController;
class Clock;
class UrlOpener;

class MeetingAlerts final {
public:
    using Meeting = velmora::Meeting;

    struct Phase {
        struct Upcoming {
            qint64 minutes = 1; // whole minutes to the start, rounded up
            bool operator==(const Upcoming&) const = default;
        };
        struct Started {
            bool operator==(const Started&) const = default;
        };
        std::variant<Upcoming, Started> value;

        static Phase upcoming(qint64 minutes) { return {Upcoming{minutes}}; }
        static Phase started() { return {Started{}}; }
        bool isStarted() const { return std::holds_alternative<Started>(value); }
        bool operator==(const Phase&) const = default;
    };

    // Evaluates at once (no callback is set yet, so nothing fires) and then whenever the
    // calendar's span or either meeting setting changes. Everything given must outlive
    // the engine.
    MeetingAlerts(CalendarController& calendar, AppSettings& settings, UrlOpener& opener,
                  Scheduler& scheduler, Clock& clock);
    MeetingAlerts(const MeetingAlerts&) = delete;
    MeetingAlerts& operator=(const MeetingAlerts&) = delete;

    const std::optional<Meeting>& meeting() const { return m_meeting.get(); }
    const std::optional<Phase>& phase() const { return m_phase.get(); }

    // Show the join card; fires once per meeting in the last minute before its start or
    // the first minute after it.
    std::function<void(const Meeting&)> onCard;
    // The meeting has started; fires once per meeting in its first minute.
    std::function<void(const Meeting&)> onStart;

    void update(const QDateTime& now);
    // Opens the meeting's link and, unless nothing opened it, dismisses the meeting.
    // False when nothing opened the link.
    bool join(const Meeting& meeting);
    // Drops the meeting for the rest of the run.
    void dismiss(const Meeting& meeting);

    using Window = std::pair<QDateTime, QDateTime>; // [lower, upper)
    static std::optional<CalendarEvent> candidate(const QList<CalendarEvent>& events,
                                                  const QDateTime& now, bool allEvents,
                                                  const QSet<QString>& dismissed);
    static std::optional<QDateTime> nextChange(const QList<CalendarEvent>& events,
                                               const QDateTime& now, bool allEvents,
                                               const QSet<QString>& dismissed);
    static Window window(const CalendarEvent& event);
    static Phase phase(const QDateTime& start, const QDateTime& now);

private:
    void fireCallbacks(const Meeting& meeting, const Phase& phase, const QDateTime& now);
    void scheduleWake(const std::optional<QDateTime>& time);

    CalendarController& m_calendar;
    AppSettings& m_settings;
    UrlOpener& m_opener;
    Scheduler& m_scheduler;
    Clock& m_clock;
    Observable<std::optional<Meeting>> m_meeting;
    Observable<std::optional<Phase>> m_phase;
    QSet<QString> m_dismissed;
    QSet<QString> m_carded;
    QSet<QString> m_announced;
    std::pair<std::optional<Meeting>, std::optional<Phase>> m_shown;
    ScheduledTask m_wake;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
