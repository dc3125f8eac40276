// The user's accessibility settings as the app needs them: reduce motion and reduce
// transparency for views (observable, so views that read them redraw on a change), and
// whether the process is trusted to watch and filter the user's input.
#pragma once

#include "core/Observable.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace velmora {

class Accessibility {
public:
    // Keeps a trust observer registered while it exists.
    class TrustObservation {
    public:
        TrustObservation() = default;
        TrustObservation(TrustObservation&&) noexcept = default;
        TrustObservation& operator=(TrustObservation&& other) noexcept;
        TrustObservation(const TrustObservation&) = delete;
        TrustObservation& operator=(const TrustObservation&) = delete;
        ~TrustObservation() { reset(); }
        void reset();
        bool isActive() const { return !m_observers.expired(); }

    private:
        friend class Accessibility;
        using Observers = std::map<quint64, std::function<void()>>;
        TrustObservation(std::weak_ptr<Observers> observers, quint64 id)
            : m_observers(std::move(observers))
            , m_id(id) {}
        std::weak_ptr<Observers> m_observers;
        quint64 m_id = 0;
    };

    virtual ~Accessibility() = default;

    bool reduceMotion() const { return m_reduceMotion.get(); }
    bool reduceTransparency() const { return m_reduceTransparency.get(); }

    // The trust check, without asking the user.
    virtual bool isTrusted() const = 0;
    // Where trust is having the media keys: those of them another program holds (numbered
    // as MediaKeyTap numbers them), so that whoever says "not trusted" can say which.
    // Empty where trust is not a matter of single keys.
    virtual std::set<qint64> heldKeys() const { return {}; }
    // False where trust once given is never taken back, so that nothing re-checks it.
    virtual bool canLoseTrust() const { return true; }
    // Asks the user to trust the process, where the desktop has such a request; its
    // answer arrives as a trust change. Desktops without one log that there is none.
    virtual void requestTrust();
    // Calls `fn` on the main thread each time the system says that trust may have
    // changed, until the observation is dropped.
    [[nodiscard]] TrustObservation observeTrustChanges(std::function<void()> fn);

protected:
    void trustMayHaveChanged();

    Observable<bool> m_reduceMotion{false};
    Observable<bool> m_reduceTransparency{false};

private:
    std::shared_ptr<TrustObservation::Observers> m_trustObservers =
        std::make_shared<TrustObservation::Observers>();
    quint64 m_nextObserver = 1;
};

} // namespace velmora
