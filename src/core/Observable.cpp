#include "core/Observable.h"
#include "core/Untracked.h"

#include <algorithm>
#include <unordered_set>

namespace velmora {

namespace {
// The innermost tracking call on this thread; reads elsewhere are not recorded.
struct TrackingScope {
    std::unordered_set<const ObservableBase*> seen;
    std::vector<ObservableBase*> read;
    TrackingScope* outer = nullptr;
};
thread_local TrackingScope* currentScope = nullptr;
} // namespace

void detail::Tracker::fire() {
    if (spent) return;
    spent = true;
    // Move the handler out first: it may start a new tracking call that replaces us.
    auto handler = std::move(onChange);
    onChange = nullptr;
    if (handler) handler();
}

void ObservationToken::cancel() {
    if (!m_tracker) return;
    m_tracker->spent = true;
    m_tracker->onChange = nullptr;
}

ObservationToken withObservationTracking(const std::function<void()>& apply,
                                         std::function<void()> onChange) {
    TrackingScope* outer = currentScope;
    TrackingScope scope;
    scope.outer = outer;
    currentScope = &scope;
    struct Restore {
        TrackingScope* outer;
        ~Restore() { currentScope = outer; }
    } restore{outer};
    apply();
    currentScope = outer;

    auto tracker = std::make_shared<detail::Tracker>();
    tracker->onChange = std::move(onChange);
    for (ObservableBase* property : scope.read)
        property->subscribe(tracker);
    // Nested scopes also count as reads of the outer one.
    if (outer) {
        for (ObservableBase* property : scope.read)
            property->access();
    }
    return ObservationToken(tracker);
}

void withoutObservationTracking(const std::function<void()>& fn) {
    TrackingScope* outer = currentScope;
    currentScope = nullptr;
    struct Restore {
        TrackingScope* outer;
        ~Restore() { currentScope = outer; }
    } restore{outer};
    fn();
}

ObservableBase::~ObservableBase() {
    for (TrackingScope* scope = currentScope; scope; scope = scope->outer) {
        if (scope->seen.erase(this)) std::erase(scope->read, this);
    }
}

void ObservableBase::access() const {
    if (!currentScope) return;
    if (currentScope->seen.insert(this).second)
        currentScope->read.push_back(const_cast<ObservableBase*>(this));
}

void ObservableBase::subscribe(const std::shared_ptr<detail::Tracker>& tracker) {
    std::erase_if(m_trackers, [](const auto& t) { return t->spent; });
    m_trackers.push_back(tracker);
}

void ObservableBase::willChange() {
    if (m_trackers.empty()) return;
    auto trackers = std::move(m_trackers);
    m_trackers.clear();
    for (auto& tracker : trackers)
        tracker->fire();
}

} // namespace velmora
