// Watches one AirDrop send: learns from the service whether the items went out, and
// decides when the service's picker is gone by looking for it among the app's windows
// every 0.5 s (giving up after 5 s when it never shows), or at once when the service
// says its picker is done with the items.
#pragma once

#include "core/Scheduler.h"
#include "platform/AppWindows.h"
#include "platform/SharingService.h"

#include <functional>
#include <memory>

namespace velmora {

class AirDropSession final : public std::enable_shared_from_this<AirDropSession> {
public:
    using EndAction = std::function<void(AirDropSession& session, bool sent)>;

    static constexpr double watchInterval = 0.5;
    static constexpr double pickerTimeout = 5.0;

    // Becomes the service's delegate and starts watching.
    static std::shared_ptr<AirDropSession> start(std::unique_ptr<SharingService> service,
                                                 EndAction onEnd, const AppWindows& windows,
                                                 Scheduler& scheduler);
    AirDropSession(const AirDropSession&) = delete;
    AirDropSession& operator=(const AirDropSession&) = delete;

    SharingService& service() { return *m_service; }
    bool sent() const { return m_sent; }
    bool isWatching() const { return m_watch.isPending(); }

    // Stops watching and reports the end; does nothing the second time.
    void end();

    // The service's picker: a visible window whose class name begins with "SHK".
    static bool isPicker(const AppWindowInfo& window);

private:
    AirDropSession(std::unique_ptr<SharingService> service, EndAction onEnd,
                   const AppWindows& windows, Scheduler& scheduler);
    void scheduleTick();
    void tick();

    std::unique_ptr<SharingService> m_service;
    EndAction m_onEnd;
    bool m_sent = false;
    ScheduledTask m_watch;
    const AppWindows& m_windows;
    Scheduler& m_scheduler;
    Instant m_start;
    bool m_pickerSeen = false;
};

} // namespace velmora
