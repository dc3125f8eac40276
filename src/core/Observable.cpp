#include "core/Observable.h"
#include "core/Untracked.h"

#include <QVarLengthArray>

#include <algorithm>
#include <unordered_set>

namespace velmora {

namespace {
// Up to this many properties read, a tracking call looks through them for a repeat; past
// it, through a set. A view's paint reads a handful, on every frame it moves.
constexpr qsizetype plainSearch = 32;

// The innermost tracking call on this thread; reads elsewhere are not recorded.
struct TrackingScope {
    QVarLengthArray<ObservableBase*, plainSearch> read; // each once, in order
    std::unordered_set<const ObservableBase*> seen;     // made once `read` outgrows a search
    TrackingScope* outer = nullptr;

    bool has(const ObservableBase* property) const {
        if (!seen.empty()) return seen.count(property) > 0;
        return std::find(read.begin(), read.end(), property) != read.end();
    }
};
thread_local TrackingScope* currentScope = nullptr;
thread_local std::uint64_t changesAnnounced = 0;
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
        if (!scope->has(this)) continue;
        scope->seen.erase(this);
        scope->read.erase(std::find(scope->read.begin(), scope->read.end(), this));
    }
}

void ObservableBase::access() const {
    TrackingScope* scope = currentScope;
    if (!scope || scope->has(this)) return;
    if (scope->seen.empty() && scope->read.size() >= plainSearch)
        scope->seen.insert(scope->read.begin(), scope->read.end());
    if (!scope->seen.empty()) scope->seen.insert(this);
    scope->read.push_back(const_cast<ObservableBase*>(this));
}

void ObservableBase::subscribe(const std::shared_ptr<detail::Tracker>& tracker) {
    std::erase_if(m_trackers, [](const auto& t) { return t->spent; });
    m_trackers.push_back(tracker);
}

std::uint64_t observableChangeCount() {
    return changesAnnounced;
}

void ObservableBase::willChange() {
    ++changesAnnounced;
    if (m_trackers.empty()) return;
    auto trackers = std::move(m_trackers);
    m_trackers.clear();
    for (auto& tracker : trackers)
        tracker->fire();
}

} // namespace velmora
