// Observation: the one way state changes reach code that depends on them.
//
// Reading an Observable inside a tracking scope records it. The first change of any
// recorded property calls the scope's change handler once, before the new value is
// stored. Assigning an equal value notifies nobody. keepObserving() and every drawn
// view are built on this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velmora {

class ObservableBase;

namespace detail {
// One tracking call: fires its handler at most once, then is spent.
struct Tracker {
    std::function<void()> onChange;
    bool spent = false;
    void fire();
};
} // namespace detail

// Handle to a tracking call; cancel() drops the handler (and what it captured) so
// that it never fires. Destroying the handle does not cancel.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::shared_ptr<detail::Tracker> tracker)
        : m_tracker(std::move(tracker)) {}
    void cancel();
    bool isActive() const { return m_tracker && !m_tracker->spent; }

private:
    std::shared_ptr<detail::Tracker> m_tracker;
};

// Runs `apply`, recording every observable it reads; `onChange` runs once, when the
// first of them begins to change. Main thread only.
ObservationToken withObservationTracking(const std::function<void()>& apply,
                                         std::function<void()> onChange);

// How many changes observables on this thread have announced so far, read or not: a body
// compares it before and after to learn whether it changed anything it may read again.
std::uint64_t observableChangeCount();

// The registration half of an observable property, independent of its value type.
class ObservableBase {
public:
    ObservableBase() = default;
    ObservableBase(const ObservableBase&) = delete;
    ObservableBase& operator=(const ObservableBase&) = delete;
    // Forgets this property in every tracking call still running, so that a body
    // that destroys what it read leaves no dangling record behind.
    ~ObservableBase();

    // Records this property with the current tracking scope, if any.
    void access() const;
    // Tells every scope that read this property that it is about to change.
    void willChange();

private:
    friend ObservationToken withObservationTracking(const std::function<void()>&,
                                                    std::function<void()>);
    void subscribe(const std::shared_ptr<detail::Tracker>& tracker);
    mutable std::vector<std::shared_ptr<detail::Tracker>> m_trackers;
};

template <class T>
class Observable : public ObservableBase {
public:
    Observable() = default;
    explicit Observable(T initial)
        : m_value(std::move(initial)) {}

    const T& get() const {
        access();
        return m_value;
    }
    operator const T&() const { return get(); }

    // Stores the value; notifies only when it differs. Returns whether it changed.
    bool set(T value) {
        if (m_value == value) {
            m_value = std::move(value);
            return false;
        }
        willChange();
        m_value = std::move(value);
        return true;
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // An in-place mutation that always notifies, changed or not.
    template <class F>
    void mutate(F&& f) {
        willChange();
        std::forward<F>(f)(m_value);
    }

    // An in-place mutation whose readers are told later, by announce(): for a store that
    // changes at once but tells its views at most once a frame.
    template <class F>
    void mutateUnannounced(F&& f) {
        std::forward<F>(f)(m_value);
    }
    // Tells every scope that read the value that it has changed.
    void announce() { willChange(); }

    // An edit of a copy that is stored like set(): notifies only when the result differs
    // (a set that gains a key it holds, or loses one it lacks, stays silent). Returns
    // whether it changed.
    template <class F>
    bool edit(F&& f) {
        T copy = m_value;
        std::forward<F>(f)(copy);
        return set(std::move(copy));
    }

    // The value without registering a read (for the owner's own bookkeeping).
    const T& peek() const { return m_value; }

private:
    T m_value{};
};

} // namespace velmora
