#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"

namespace velmora::test {

// A scheduler whose time moves only when a test advances it. Tasks run in deadline
// order, each with now() at its own deadline.
class ManualScheduler final : public Scheduler {
public:
    Instant now() const override { return m_now; }
    void advance(Duration by);
    void advance(double secondsToAdvance) { advance(seconds(secondsToAdvance)); }
    // Runs what is due at the current time (tasks scheduled with a zero delay).
    void runDue() { advance(Duration::zero()); }
    // When the next task is due; none without one.
    using Scheduler::nextDeadline;

protected:
    void deadlineChanged() override {}

private:
    Instant m_now{std::chrono::hours(1)};
};

// A wall clock that a test sets and moves.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC))
        : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void set(QDateTime date) { m_now = std::move(date); }
    void advance(double secondsToAdvance) {
        m_now = m_now.addMSecs(qint64(secondsToAdvance * 1000));
    }

private:
    QDateTime m_now;
};

// A scheduler and clock that move together.
struct ManualTime {
    ManualScheduler scheduler;
    ManualClock clock;
    void advance(double s) {
        clock.advance(s);
        scheduler.advance(s);
    }
};

} // namespace velmora::test
