/*
 * Keeps trust observers in a shared map under increasing ids and calls them when trust may have
 * changed. Each observation holds its id and a weak pointer to the map, so it may outlive the
 * map's owner.
 */
#include "platform/Accessibility.h"

#include "core/Log.h"

namespace velmora {

void Accessibility::requestTrust() {
    qCInfo(lcMediaKeys) << "This desktop has no request for the right to catch keys";
}

Accessibility::TrustObservation&
Accessibility::TrustObservation::operator=(TrustObservation&& other) noexcept {
    if (this != &other) {
        // Without this the observer registered so far would stay in the map with no handle to
        // remove it.
        reset();
        m_observers = std::move(other.m_observers);
        m_id = other.m_id;
        other.m_observers.reset();
    }
    return *this;
}

void Accessibility::TrustObservation::reset() {
    if (auto observers = m_observers.lock()) observers->erase(m_id);
    m_observers.reset();
}

Accessibility::TrustObservation Accessibility::observeTrustChanges(std::function<void()> fn) {
    const quint64 id = m_nextObserver++;
    m_trustObservers->emplace(id, std::move(fn));
    return TrustObservation(m_trustObservers, id);
}

void Accessibility::trustMayHaveChanged() {
    // An observer may drop itself or others while being told.
    const auto observers = m_trustObservers;
    // Observers added during the round are first called in the next one.
    std::vector<quint64> ids;
    for (const auto& [id, fn] : *observers)
        ids.push_back(id);
    for (quint64 id : ids) {
        auto it = observers->find(id);
        if (it != observers->end()) {
            // A copy, because an observer that drops itself erases the stored function while it
            // runs.
            auto fn = it->second;
            fn();
        }
    }
}

} // namespace velmora
