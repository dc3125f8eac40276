/*
 * Exercises timers on a clock the test moves by hand, timers on the real event loop, and the order
 * and threads of a serial queue's work. A timer lives as long as the ScheduledTask its caller
 * holds, so the tests keep each handle for as long as its callback may matter. The tolerance tests
 * jump from one wake-up to the next and compare the number of wake-ups with the firings they
 * served, which shows whether timers share them.
 */
#include "core/MainThread.h"
#include "core/SerialQueue.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace velmora;
using velmora::test::ManualScheduler;

TEST(ManualSchedulerTest, RunsTasksInDeadlineOrderWithTheirOwnNow) {
    ManualScheduler scheduler;
    const Instant start = scheduler.now();
    std::vector<std::pair<int, double>> runs;
    auto record = [&](int id) {
        // `id` is copied because the parameter is gone by the time the task runs; the rest
        // outlives the tasks and is taken by reference.
        return [&, id] { runs.push_back({id, toSeconds(scheduler.now() - start)}); };
    };
    // Scheduled out of order, so the order of the runs can only come from the deadlines.
    ScheduledTask b = scheduler.after(seconds(2), record(2));
    ScheduledTask a = scheduler.after(seconds(1), record(1));
    ScheduledTask c = scheduler.after(seconds(5), record(5));
    // One advance passes two deadlines, yet each task reads its own time, 1.0 and 2.0, rather than
    // the 3.0 where the advance ends.
    scheduler.advance(3.0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(1, 1.0));
    EXPECT_EQ(runs[1], std::make_pair(2, 2.0));
    EXPECT_TRUE(c.isPending());
    EXPECT_DOUBLE_EQ(toSeconds(scheduler.now() - start), 3.0);
}

TEST(ManualSchedulerTest, CancelReplaceAndDestroyDropTheTask) {
    ManualScheduler scheduler;
    // Each callback adds a different power of ten, so the sum tells which of them ran: 1 means
    // only the replacement did.
    int fired = 0;
    {
        ScheduledTask dropped = scheduler.after(seconds(1), [&] { fired += 100; });
    }
    ScheduledTask task = scheduler.after(seconds(1), [&] { fired += 10; });
    task = scheduler.after(seconds(1), [&] { fired += 1; }); // a new request replaces the old
    ScheduledTask cancelled = scheduler.after(seconds(1), [&] { fired += 1000; });
    cancelled.cancel();
    scheduler.advance(2.0);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ManualSchedulerTest, TasksScheduledWhileRunningRunWhenDueWithinTheSameAdvance) {
    ManualScheduler scheduler;
    std::vector<double> times;
    const Instant start = scheduler.now();
    // Held outside the callback: a handle local to it would drop the task as the callback
    // returned.
    ScheduledTask second;
    ScheduledTask first = scheduler.after(seconds(1), [&] {
        times.push_back(toSeconds(scheduler.now() - start));
        // Counted from the callback's own time: 1.0 + 1.6 = 2.6, beyond the first advance's end at
        // 2.0 and within the second's at 3.0.
        second = scheduler.after(seconds(1.6),
                                 [&] { times.push_back(toSeconds(scheduler.now() - start)); });
    });
    scheduler.advance(2.0);
    EXPECT_EQ(times, std::vector<double>({1.0}));
    scheduler.advance(1.0);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[1], 2.6, 1e-9);
}

TEST(BootTimeSchedulerTest, FiresOnTheEventLoop) {
    BootTimeScheduler scheduler;
    bool fired = false;
    ScheduledTask task = scheduler.after(std::chrono::milliseconds(20), [&] { fired = true; });
    EXPECT_FALSE(fired);
    EXPECT_TRUE(test::waitUntil([&] { return fired; }, 2000));
    // A cancelled task never fires, and an earlier one re-arms the timer.
    bool late = false, early = false;
    ScheduledTask lateTask = scheduler.after(std::chrono::milliseconds(300), [&] { late = true; });
    ScheduledTask earlyTask = scheduler.after(std::chrono::milliseconds(10), [&] { early = true; });
    lateTask.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return early; }, 2000));
    // The condition is never true, so this waits out its 350 ms, past the 300 ms at which the
    // cancelled task would have fired.
    test::waitUntil([] { return false; }, 350);
    EXPECT_FALSE(late);
}

TEST(SerialQueueTest, RunsInOrderOffTheMainThreadAndPostsBack) {
    std::vector<int> order;
    // Atomic because the worker writes it and the test's thread reads it.
    std::atomic<bool> offMain{true};
    bool posted = false;
    {
        SerialQueue queue("com.tarrow.velmora.test");
        for (int i = 0; i < 50; ++i)
            queue.async([&, i] {
                offMain = offMain && !isMainThread();
                order.push_back(i);
            });
        // Work runs one piece at a time in order, so an empty sync returns only after the fifty
        // pieces before it.
        queue.sync([] {});
        // The inner callback runs only when the main thread processes its events, after the queue
        // is gone, so `posted` is declared outside the queue's scope.
        queue.async([&] { postToMain([&] { posted = isMainThread(); }); });
    }
    EXPECT_TRUE(offMain);
    ASSERT_EQ(order.size(), 50u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    test::processPostedEvents();
    EXPECT_TRUE(posted);
}

namespace {

// A scheduler that wakes the way the app's does (at nextWake(), running what is due),
// with time moved by the test: it counts the wake-ups a set of timers costs.
class WakingScheduler final : public Scheduler {
public:
    Instant now() const override { return m_now; }
    // Jumps to the next wake-up and runs what is due; false when nothing waits.
    bool wake() {
        const std::optional<Instant> next = nextWake();
        if (!next) return false;
        // A wake-up already overdue must not turn the clock back.
        m_now = std::max(m_now, *next);
        ++wakes;
        // Runs after the clock has moved, so callbacks that read now() measure lateness at this
        // wake-up.
        runDue(m_now);
        return true;
    }
    int wakes = 0;
    int rearms = 0;

protected:
    // There is no real timer to set again here, so the request is only counted.
    void deadlineChanged() override { ++rearms; }

private:
    Instant m_now{std::chrono::hours(1)};
};

// A repeating timer that records when each firing ran, late by how much.
struct Repeating {
    Repeating(Scheduler& scheduler, Duration period, Duration tolerance)
        : scheduler(scheduler)
        , period(period)
        , tolerance(tolerance) {}
    Scheduler& scheduler;
    Duration period;
    Duration tolerance;
    std::vector<Duration> lateness;
    ScheduledTask task;
    Instant due{};
    // The callback keeps `this`, so the object must stay where it is once armed. Each period
    // starts from the actual firing, so a late firing shifts those after it.
    void arm() {
        due = scheduler.now() + period;
        task = scheduler.after(period, tolerance, [this] {
            // Must come before arm(), which overwrites `due`.
            lateness.push_back(scheduler.now() - due);
            arm();
        });
    }
};

} // namespace

TEST(SchedulerToleranceTest, ASlackTimerRidesOnAnotherTimersWakeUpsWithinItsWindow) {
    // The resting pointer poll (0.5 s, a tenth of slack) beside a 2 s check with 1 s of
    // slack: the check never wakes the process on its own.
    WakingScheduler scheduler;
    Repeating poll{scheduler, seconds(0.5), seconds(0.05)};
    Repeating check{scheduler, seconds(2), seconds(1)};
    poll.arm();
    check.arm();
    const Instant start = scheduler.now();
    // The clock moves only in wake(), so a wake() with nothing waiting has to end the test, or
    // this loop would never finish.
    while (scheduler.now() - start < seconds(60))
        ASSERT_TRUE(scheduler.wake());
    // Equal counts mean that every wake-up served the poll and the check added none.
    EXPECT_EQ(std::size_t(scheduler.wakes), poll.lateness.size());
    // The check fires at most 2 + 1 = 3 s after it is armed, so 60 s hold at least 60 / 3 = 20
    // firings.
    EXPECT_GE(check.lateness.size(), 20u);
    for (const auto& [timer, slack] : {std::pair{&poll, seconds(0.05)}, {&check, seconds(1)}})
        for (Duration late : timer->lateness) {
            EXPECT_GE(late, Duration::zero());
            EXPECT_LE(late, slack);
        }
}

TEST(SchedulerToleranceTest, WithoutSlackEachTimerWakesOnTimeAndCancellingMovesTheWake) {
    WakingScheduler scheduler;
    Repeating a{scheduler, seconds(0.5), Duration::zero()};
    Repeating b{scheduler, seconds(0.7), Duration::zero()};
    a.arm();
    b.arm();
    for (int i = 0; i < 20; ++i)
        scheduler.wake();
    for (const auto* timer : {&a, &b})
        for (Duration late : timer->lateness)
            EXPECT_EQ(late, Duration::zero());
    EXPECT_GT(a.lateness.size(), b.lateness.size());

    // A slack task whose latest time is the earliest wake re-arms the timer, and so does
    // cancelling it.
    WakingScheduler lone;
    ScheduledTask later = lone.after(seconds(10), [] {});
    // Taken after the first task, whose own scheduling may count as a re-arm.
    const int before = lone.rearms;
    // Due at 2 s and at the latest at 3 s, which comes before the other task's 10 s, so the
    // wake-up moves forward; cancelling moves it back to 10 s.
    ScheduledTask slack = lone.after(seconds(2), seconds(1), [] {});
    EXPECT_EQ(lone.rearms, before + 1);
    slack.cancel();
    EXPECT_EQ(lone.rearms, before + 2);
    ASSERT_TRUE(lone.wake());
    EXPECT_EQ(lone.now(), std::chrono::hours(1) + seconds(10));
}
