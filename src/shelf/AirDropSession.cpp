/*
 * Follows one send through a chain of single-shot timer ticks and the service's callbacks. Each
 * tick schedules the next or ends the session, and a failure or close callback ends it as well.
 * The first of these to arrive hands the sent flag, as recorded by then, to the end action.
 */
#include "shelf/AirDropSession.h"

namespace velmora {

AirDropSession::AirDropSession(std::unique_ptr<SharingService> service, EndAction onEnd,
                               const AppWindows& windows, Scheduler& scheduler)
    : m_service(std::move(service))
    , m_onEnd(std::move(onEnd))
    , m_windows(windows)
    , m_scheduler(scheduler)
    , m_start(scheduler.now()) {}

std::shared_ptr<AirDropSession> AirDropSession::start(std::unique_ptr<SharingService> service,
                                                      EndAction onEnd, const AppWindows& windows,
                                                      Scheduler& scheduler) {
    std::shared_ptr<AirDropSession> session(
        new AirDropSession(std::move(service), std::move(onEnd), windows, scheduler));
    // Callbacks hold the session weakly: it owns the service, which owns them, so a strong pointer
    // would keep all three alive forever.
    std::weak_ptr<AirDropSession> weak = session;
    session->m_service->onDidShare = [weak] {
        if (auto s = weak.lock()) s->m_sent = true;
    };
    session->m_service->onDidFail = [weak] {
        if (auto s = weak.lock()) s->end();
    };
    session->m_service->onDidClose = [weak] {
        if (auto s = weak.lock()) s->end();
    };
    session->scheduleTick();
    return session;
}

bool AirDropSession::isPicker(const AppWindowInfo& window) {
    return window.isVisible && window.className.startsWith(QLatin1String("SHK"));
}

void AirDropSession::scheduleTick() {
    std::weak_ptr<AirDropSession> weak = weak_from_this();
    m_watch = m_scheduler.after(seconds(watchInterval), [weak] {
        if (auto s = weak.lock()) s->tick();
    });
}

void AirDropSession::tick() {
    const auto windows = m_windows.windows();
    if (std::any_of(windows.begin(), windows.end(), isPicker)) {
        m_pickerSeen = true;
        scheduleTick();
        return;
    }
    // Once seen, a missing picker ends the session at the next tick. Never seen, it ends at the
    // first tick past 5 s, as exactly 5.0 still waits.
    if (m_pickerSeen || toSeconds(m_scheduler.now() - m_start) > pickerTimeout) {
        end();
        return;
    }
    scheduleTick();
}

void AirDropSession::end() {
    m_watch.cancel();
    // Emptied before the call, so an end() made from inside the action finds nothing to run.
    EndAction onEnd = std::move(m_onEnd);
    m_onEnd = nullptr;
    if (onEnd) onEnd(*this, m_sent);
}

} // namespace velmora
