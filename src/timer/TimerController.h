// The app's one countdown timer, and the scale of lengths the dial offers.
#pragma once

#include "core/Observable.h"
#include "core/Scheduler.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <set>
#include <variant>
#include <vector>

namespace velmora {

class Clock;
class PreferenceDomain;

class TimerController final {
public:
    struct Running {
        QDateTime end;    // wall clock
        double total = 0; // seconds, minutes added since the start included
        QDateTime since;  // when this stretch of running began: the start or the resume
        bool operator==(const Running&) const = default;
    };
    struct Paused {
        double remaining = 0;
        double total = 0;
        bool operator==(const Paused&) const = default;
    };
    struct Finished {
        double total = 0; // kept so the run can be restarted at the same length
        bool operator==(const Finished&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    // Idle first: a default State is idle.
    using State = std::variant<Idle, Running, Paused, Finished>;

    // Waits for the finish on `scheduler`, reads the time of day from `clock` and keeps
    // the last length in `defaults`; all must outlive the controller.
    TimerController(Scheduler& scheduler, Clock& clock, PreferenceDomain& defaults);
    TimerController(const TimerController&) = delete;
    TimerController& operator=(const TimerController&) = delete;

    const State& state() const { return m_state.get(); }

    // Called each time a run reaches zero, after the state has become finished.
    std::function<void()> onFinish;

    // The length in minutes of the last run started by minutes; 10 until there is one.
    int lastMinutes() const;

    void start(int minutes);
    void start(double duration);
    void pause();
    void resume();
    void add(int minutes);
    void cancel();

    // The seconds left at `date`: until the end while running (a date before the
    // start or the resume reads what was left then), the stored rest while paused,
    // none otherwise.
    double remaining(const QDateTime& date) const;
    // The share of the run still to go at `date`, for the progress drawings.
    double fractionRemaining(const QDateTime& date) const;

    // Clock text of a number of seconds, rounded up: "4:05", "1:00:00".
    static QString format(double seconds);

private:
    void setLastMinutes(int minutes);
    void scheduleFinish();

    Scheduler& m_scheduler;
    Clock& m_clock;
    PreferenceDomain& m_defaults;
    Observable<State> m_state;
    ObservableBase m_lastMinutes;
    ScheduledTask m_finishTask;
};

// The 58 lengths the dial stops at, from 1 minute to 12 hours.
struct TimerScale {
    TimerScale() = delete;

    static const std::vector<int>& stops();
    // The stops the ruler labels.
    static const std::set<int>& labeled();
    // The index of the stop nearest to `minutes`; a tie goes to the lower stop.
    static int index(int minutes);
    static QString label(int minutes);
    // The fractional stop index of a length that may lie between stops.
    static double position(double minutes);
};

} // namespace velmora
