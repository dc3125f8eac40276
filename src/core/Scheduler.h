// Waits on a clock that keeps counting while the machine sleeps.
//
// Code that waits ("after 1.6 s", back-off, "sleep until the next boundary") takes a
// Scheduler. The app's scheduler runs on CLOCK_BOOTTIME; tests use a manual one and
// advance it. Callbacks always run on the main thread.
#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

using Duration = std::chrono::nanoseconds;
// A point on the scheduler's monotonic clock, as time since its origin.
using Instant = std::chrono::nanoseconds;

inline Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}
inline double toSeconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

class Scheduler;

// A pending task. Cancelling, assigning a new task or destroying the handle cancels
// it, so a field holding the handle gives "a new request cancels the pending one".
class ScheduledTask {
public:
    ScheduledTask() = default;
    ScheduledTask(const ScheduledTask&) = delete;
    ScheduledTask& operator=(const ScheduledTask&) = delete;
    ScheduledTask(ScheduledTask&& other) noexcept;
    ScheduledTask& operator=(ScheduledTask&& other) noexcept;
    ~ScheduledTask() { cancel(); }

    void cancel();
    // True while the task waits to run.
    bool isPending() const;
    // Forgets the task without cancelling it.
    void detach();

private:
    friend class Scheduler;
    struct Queue;
    ScheduledTask(std::weak_ptr<Queue> queue, quint64 id)
        : m_queue(std::move(queue))
        , m_id(id) {}
    std::weak_ptr<Queue> m_queue;
    quint64 m_id = 0;
};

class Scheduler {
public:
    Scheduler();
    virtual ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Time on this scheduler's monotonic clock.
    virtual Instant now() const = 0;

    // Runs `fn` on the main thread once `delay` has passed (at once-ish for <= 0).
    [[nodiscard]] ScheduledTask after(Duration delay, std::function<void()> fn);
    [[nodiscard]] ScheduledTask at(Instant deadline, std::function<void()> fn);
    // The same with a tolerance: `fn` may run up to `tolerance` after its deadline. The
    // app's scheduler uses the slack to run it in a wake-up that happens anyway (another
    // task's), so that timers which need no precision do not wake the process on their own.
    [[nodiscard]] ScheduledTask after(Duration delay, Duration tolerance, std::function<void()> fn);
    [[nodiscard]] ScheduledTask at(Instant deadline, Duration tolerance, std::function<void()> fn);

    // How many tasks wait.
    std::size_t pendingCount() const;

protected:
    // The earliest deadline changed (or the queue emptied): re-arm the wake-up.
    virtual void deadlineChanged() = 0;
    // Runs every task whose deadline is at or before `until`, in deadline order
    // (ties in order of scheduling). Tasks added while running run too if due.
    void runDue(Instant until);
    std::optional<Instant> nextDeadline() const;
    // The latest time the process must wake: the earliest deadline plus tolerance of all
    // tasks. Waking then and running what is due (runDue) keeps every task in its window.
    std::optional<Instant> nextWake() const;

private:
    friend class ScheduledTask;
    std::shared_ptr<ScheduledTask::Queue> m_queue;
};

// The app's scheduler: CLOCK_BOOTTIME, woken through a timerfd on the event loop.
class BootTimeScheduler final : public Scheduler {
public:
    BootTimeScheduler();
    ~BootTimeScheduler() override;
    Instant now() const override;
    static BootTimeScheduler& shared();

protected:
    void deadlineChanged() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
