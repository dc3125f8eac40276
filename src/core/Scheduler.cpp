/*
 * Keeps callbacks in a queue ordered by deadline and runs those that are due, woken by a timerfd
 * on CLOCK_BOOTTIME. at() files a task and returns a handle that reaches the queue through a weak
 * pointer, so a handle may outlive the scheduler. When the front of the queue moves, changed() has
 * the scheduler re-arm its timer; on expiry the notifier calls runDue(), which runs what is due
 * and re-arms once at its end. The queue takes no lock, so handles and scheduler must be used from
 * one thread.
 */
#include "core/Scheduler.h"

#include "core/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <set>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace velmora {

struct ScheduledTask::Queue {
    struct Key {
        Instant deadline;
        quint64 id;
        // Member order matters: the deadline compares first, then the id, so tasks with equal
        // deadlines run in the order they were scheduled.
        auto operator<=>(const Key&) const = default;
    };
    struct Task {
        std::function<void()> fn;
        Instant latest; // deadline + tolerance
    };
    std::map<Key, Task> tasks;
    // Leads from a handle's id to its key in tasks. A waiting task is in all three containers, so
    // whatever adds or removes one must touch each of them.
    std::map<quint64, Instant> deadlines;
    // (latest, id) of every task: the first one is when the process must wake.
    std::set<Key> latests;
    quint64 nextID = 1;
    Scheduler* owner = nullptr;
    // While runDue() runs, changes to the first task re-arm nothing: it re-arms once at its end.
    bool running = false;

    void changed() {
        if (owner && !running) owner->deadlineChanged();
    }

    // Whether the task was the first by deadline or by latest time (the wake-up moves).
    struct Removed {
        bool found = false;
        bool wasFirst = false;
    };
    Removed remove(quint64 id) {
        auto it = deadlines.find(id);
        if (it == deadlines.end()) return {};
        auto task = tasks.find(Key{it->second, id});
        const Key latest{task->second.latest, id};
        // Has to be read before the erases, which may put another task at either front.
        const bool wasFirst = task == tasks.begin() || *latests.begin() == latest;
        latests.erase(latest);
        tasks.erase(task);
        deadlines.erase(it);
        return {true, wasFirst};
    }
};

ScheduledTask::ScheduledTask(ScheduledTask&& other) noexcept
    : m_queue(std::move(other.m_queue))
    , m_id(std::exchange(other.m_id, 0)) {}

ScheduledTask& ScheduledTask::operator=(ScheduledTask&& other) noexcept {
    if (this != &other) {
        // Without this the task held so far would stay queued with no handle left to cancel it.
        cancel();
        m_queue = std::move(other.m_queue);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void ScheduledTask::cancel() {
    if (auto queue = m_queue.lock()) {
        // A task that has already run is no longer found; remove() then reports wasFirst as false
        // and nothing is re-armed.
        if (queue->remove(m_id).wasFirst) queue->changed();
    }
    m_queue.reset();
    m_id = 0;
}

bool ScheduledTask::isPending() const {
    auto queue = m_queue.lock();
    return queue && queue->deadlines.contains(m_id);
}

void ScheduledTask::detach() {
    m_queue.reset();
    m_id = 0;
}

Scheduler::Scheduler()
    : m_queue(std::make_shared<ScheduledTask::Queue>()) {
    m_queue->owner = this;
}

Scheduler::~Scheduler() {
    // A queue kept alive by a running runDue() may outlast the scheduler; with no owner, changed()
    // does nothing instead of calling a destroyed object.
    m_queue->owner = nullptr;
}

ScheduledTask Scheduler::after(Duration delay, std::function<void()> fn) {
    return at(now() + std::max(delay, Duration::zero()), std::move(fn));
}

ScheduledTask Scheduler::at(Instant deadline, std::function<void()> fn) {
    return at(deadline, Duration::zero(), std::move(fn));
}

ScheduledTask Scheduler::after(Duration delay, Duration tolerance, std::function<void()> fn) {
    return at(now() + std::max(delay, Duration::zero()), tolerance, std::move(fn));
}

ScheduledTask Scheduler::at(Instant deadline, Duration tolerance, std::function<void()> fn) {
    using Key = ScheduledTask::Queue::Key;
    const quint64 id = m_queue->nextID++;
    const Instant latest = deadline + std::max(tolerance, Duration::zero());
    // Compared before the task is inserted. A tie does not count as first, because the newer,
    // higher id sorts behind.
    const bool becomesFirst = m_queue->tasks.empty() ||
                              deadline < m_queue->tasks.begin()->first.deadline ||
                              latest < m_queue->latests.begin()->deadline;
    m_queue->tasks.emplace(Key{deadline, id}, ScheduledTask::Queue::Task{std::move(fn), latest});
    m_queue->deadlines.emplace(id, deadline);
    m_queue->latests.insert(Key{latest, id});
    if (becomesFirst) m_queue->changed();
    return ScheduledTask(m_queue, id);
}

std::size_t Scheduler::pendingCount() const {
    return m_queue->tasks.size();
}

std::optional<Instant> Scheduler::nextDeadline() const {
    if (m_queue->tasks.empty()) return std::nullopt;
    return m_queue->tasks.begin()->first.deadline;
}

// Example: a task due at 10 s with 5 s tolerance and one due at 12 s with none have latest times
// of 15 s and 12 s. The wake is at 12 s, and both run then, the 10 s one first.
std::optional<Instant> Scheduler::nextWake() const {
    if (m_queue->latests.empty()) return std::nullopt;
    return m_queue->latests.begin()->deadline;
}

void Scheduler::runDue(Instant until) {
    auto queue = m_queue; // a task may destroy the scheduler's owner, not the queue
    const bool nested = std::exchange(queue->running, true);
    while (!queue->tasks.empty()) {
        auto it = queue->tasks.begin();
        if (it->first.deadline > until) break;
        // The task leaves the queue before it is called, so its callback can cancel or replace its
        // own handle, and isPending() is already false. The loop takes begin() afresh each time,
        // as a callback may add or cancel tasks.
        auto fn = std::move(it->second.fn);
        queue->latests.erase(ScheduledTask::Queue::Key{it->second.latest, it->first.id});
        queue->deadlines.erase(it->first.id);
        queue->tasks.erase(it);
        if (fn) fn();
    }
    // An inner runDue() restores true here, so only the outermost call re-arms.
    queue->running = nested;
    queue->changed();
}

// MARK: boot-time scheduler

struct BootTimeScheduler::Private {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    // What the timer is armed for (nothing: disarmed), so that an unchanged wake costs no call.
    std::optional<Instant> armed;
};

BootTimeScheduler::BootTimeScheduler()
    : d(std::make_unique<Private>()) {
    d->fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->fd < 0) {
        qCCritical(lcApp) << "timerfd_create failed:" << std::strerror(errno);
        return;
    }
    d->notifier = std::make_unique<QSocketNotifier>(d->fd, QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, [this] {
        // One read clears the expiry (the timer is one-shot).
        uint64_t expirations = 0;
        // With armed cleared, the re-arm that ends runDue() reaches the timer even when the wake
        // time is the same as before.
        if (::read(d->fd, &expirations, sizeof expirations) > 0) d->armed.reset();
        runDue(now());
    });
}

BootTimeScheduler::~BootTimeScheduler() {
    // The notifier goes first so that it never watches a closed descriptor.
    d->notifier.reset();
    if (d->fd >= 0) ::close(d->fd);
}

Instant BootTimeScheduler::now() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

BootTimeScheduler& BootTimeScheduler::shared() {
    static BootTimeScheduler scheduler;
    return scheduler;
}

void BootTimeScheduler::deadlineChanged() {
    if (d->fd < 0) return;
    const std::optional<Instant> wake = nextWake();
    if (wake == d->armed) return;
    d->armed = wake;
    itimerspec spec{};
    if (auto deadline = wake) {
        // A zero it_value disarms the timer, so a deadline at or before zero becomes 1 ns.
        auto ns = std::max<std::int64_t>(deadline->count(), 1);
        // For 1,600,000,000 ns this gives 1 s and 600,000,000 ns, keeping tv_nsec below one second
        // as the call requires.
        spec.it_value.tv_sec = ns / 1'000'000'000;
        spec.it_value.tv_nsec = ns % 1'000'000'000;
    }
    if (timerfd_settime(d->fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
        qCWarning(lcApp) << "timerfd_settime failed:" << std::strerror(errno);
}

} // namespace velmora
