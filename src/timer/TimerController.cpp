/*
 * Keeps a countdown as a state that is idle, running, paused or finished. A running state stores
 * its end date instead of a counter, so the time left is worked out from the date a caller passes.
 * One scheduled task turns a run into a finished one: start, resume and add on a running timer
 * replace it, pause and cancel drop it. The scale at the end converts minutes to stop indexes and
 * ruler positions over one ascending list.
 */
#include "timer/TimerController.h"

#include "core/Clock.h"
#include "core/PreferenceDomain.h"
#include "core/TimerAlarm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

const QString lastMinutesKey = QStringLiteral("timerLastMinutes");
constexpr int defaultMinutes = 10;

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

QDateTime later(const QDateTime& date, double seconds) {
    return date.addMSecs(std::llround(seconds * 1000.0));
}

} // namespace

TimerController::TimerController(Scheduler& scheduler, Clock& clock, PreferenceDomain& defaults)
    : m_scheduler(scheduler)
    , m_clock(clock)
    , m_defaults(defaults) {}

int TimerController::lastMinutes() const {
    // The value lives in the preferences, so this bare observable stands in for it: reads register
    // here and setLastMinutes() announces the change.
    m_lastMinutes.access();
    auto stored = m_defaults.integer(lastMinutesKey);
    if (!stored || *stored < std::numeric_limits<int>::min() ||
        *stored > std::numeric_limits<int>::max())
        return defaultMinutes;
    return int(*stored);
}

void TimerController::setLastMinutes(int minutes) {
    m_lastMinutes.willChange();
    m_defaults.set(QVariant(qint64(minutes)), lastMinutesKey);
}

void TimerController::start(int minutes) {
    setLastMinutes(minutes);
    // The cast picks the overload that takes seconds; an int argument would call this method
    // again.
    start(double(minutes) * 60);
}

void TimerController::start(double duration) {
    TimerAlarm::stop();
    const QDateTime now = m_clock.now();
    // The state comes first, because scheduleFinish() reads the end date from it.
    m_state.set(Running{later(now, duration), duration, now});
    scheduleFinish();
}

void TimerController::pause() {
    const auto* running = std::get_if<Running>(&m_state.peek());
    if (!running) return;
    m_finishTask.cancel();
    // Clamped because the end may already have passed when the finish task has not run yet.
    const double remaining = std::max(0.0, secondsBetween(m_clock.now(), running->end));
    m_state.set(Paused{remaining, running->total});
}

void TimerController::resume() {
    const auto* paused = std::get_if<Paused>(&m_state.peek());
    if (!paused) return;
    const QDateTime now = m_clock.now();
    // The total is kept, so a 600 s run paused at 240 s resumes at a fraction of 0.4.
    m_state.set(Running{later(now, paused->remaining), paused->total, now});
    scheduleFinish();
}

void TimerController::add(int minutes) {
    const double extra = double(minutes) * 60;
    State state = m_state.peek();
    if (auto* running = std::get_if<Running>(&state)) {
        // End and total grow together: 300 s left of 600 becomes 360 of 660 after adding one
        // minute.
        m_state.set(Running{later(running->end, extra), running->total + extra, running->since});
        scheduleFinish();
    } else if (auto* paused = std::get_if<Paused>(&state)) {
        m_state.set(Paused{paused->remaining + extra, paused->total + extra});
    } else {
        setLastMinutes(minutes);
        start(extra);
    }
}

void TimerController::cancel() {
    TimerAlarm::stop();
    m_finishTask.cancel();
    m_state.set(Idle{});
}

double TimerController::remaining(const QDateTime& date) const {
    const State& state = m_state.get();
    // Raising an early date to `since` keeps the reading from exceeding what was left: 240 s
    // resumed at 0.4 s past a beat would otherwise read 240.4 and show 4:01.
    if (const auto* running = std::get_if<Running>(&state))
        return std::max(0.0, secondsBetween(std::max(date, running->since), running->end));
    if (const auto* paused = std::get_if<Paused>(&state)) return paused->remaining;
    return 0;
}

double TimerController::fractionRemaining(const QDateTime& date) const {
    const State& state = m_state.get();
    if (const auto* running = std::get_if<Running>(&state)) {
        if (running->total <= 0) return 0;
        return remaining(date) / running->total;
    }
    if (const auto* paused = std::get_if<Paused>(&state))
        return paused->total > 0 ? paused->remaining / paused->total : 0;
    return 0;
}

void TimerController::scheduleFinish() {
    m_finishTask.cancel();
    const auto* running = std::get_if<Running>(&m_state.peek());
    if (!running) return;
    const double wait = std::max(0.0, secondsBetween(m_clock.now(), running->end));
    // The task is owned by the controller, so it dies with it and never outlives `this`.
    m_finishTask = m_scheduler.after(seconds(wait), [this, total = running->total] {
        m_state.set(Finished{total});
        if (onFinish) onFinish();
    });
}

QString TimerController::format(double seconds) {
    // Rounding comes before the hour test, so 3599.5 becomes 3600 and reads 1:00:00.
    const auto s = static_cast<long long>(std::ceil(seconds));
    if (s < 3600) return QString::asprintf("%lld:%02lld", (s % 3600) / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

// MARK: scale

const std::vector<int>& TimerScale::stops() {
    static const std::vector<int> stops = [] {
        std::vector<int> list;
        struct Run {
            int from, to, step;
        };
        // Each run begins one of its own steps after the last one ends (20 then 25, 60 then 70),
        // which keeps the list ascending and free of duplicates.
        for (Run run : {Run{1, 20, 1}, Run{25, 60, 5}, Run{70, 120, 10}, Run{135, 240, 15},
                        Run{270, 720, 30}})
            for (int m = run.from; m <= run.to; m += run.step)
                list.push_back(m);
        return list;
    }();
    return stops;
}

const std::set<int>& TimerScale::labeled() {
    static const std::set<int> labeled{5, 10, 15, 30, 60, 120, 180, 240, 360, 480, 600, 720};
    return labeled;
}

int TimerScale::index(int minutes) {
    const auto& list = stops();
    if (list.size() < 2) return 0;
    int best = 0;
    for (int i = 1; i < int(list.size()); ++i)
        if (std::abs(list[i] - minutes) < std::abs(list[best] - minutes)) best = i;
    return best;
}

QString TimerScale::label(int minutes) {
    if (minutes < 60) return QString::number(minutes);
    if (minutes % 60 == 0) return QStringLiteral("%1h").arg(minutes / 60);
    return QString::asprintf("%d:%02d", minutes / 60, minutes % 60);
}

double TimerScale::position(double minutes) {
    const auto& list = stops();
    const double first = list.front();
    // Below the first stop the position runs on to -1 at zero minutes, so half a minute gives
    // -0.5.
    if (minutes <= first) return minutes / first - 1;
    // 22.5 minutes lies between 20 (index 19) and 25, giving 19.5. From the last stop up no entry
    // is greater and the last index is returned.
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i + 1] > minutes)
            return double(i) + (minutes - list[i]) / double(list[i + 1] - list[i]);
    return double(list.size() - 1);
}

} // namespace velmora
