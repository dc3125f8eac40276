// Knows which displays show something full screen, so each notch can step aside.
#pragma once

#include "core/Scheduler.h"
#include "notch/FullScreenRules.h"
#include "core/Screens.h"
#include "platform/Spaces.h"
#include "platform/WindowList.h"

#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// Two tests decide: a display whose current desktop is a full-screen one, and a display
// that an ordinary window of the front application (another process than this one)
// covers exactly. Main thread only.
class FullScreenMonitor final {
public:
    // How long after a change the displays are looked at once more, when windows have
    // settled into their new place.
    static constexpr double settleDelay = 0.8;

    // Takes the first reading at once. The window list's change callback is the
    // monitor's; the other sources only answer questions.
    FullScreenMonitor(const Screens& screens, WindowList& windows, const Spaces& spaces,
                      Scheduler& scheduler);
    ~FullScreenMonitor();
    FullScreenMonitor(const FullScreenMonitor&) = delete;
    FullScreenMonitor& operator=(const FullScreenMonitor&) = delete;

    const DisplayIDs& displays() const { return m_displays; }
    // Called after `displays` changed.
    std::function<void()> onChange;
    // Further callers told after `onChange`, for as long as the monitor lives.
    void addListener(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }

    // Looks again now; logs and reports only a change.
    void refresh();

private:
    void refreshSoon();
    DisplayIDs spaceDisplays(const std::vector<FullScreenRules::ScreenFrame>& screens) const;
    DisplayIDs coveredDisplays(const std::vector<FullScreenRules::ScreenFrame>& screens,
                               double primaryHeight) const;

    const Screens& m_screens;
    WindowList& m_windows;
    const Spaces& m_spaces;
    Scheduler& m_scheduler;
    DisplayIDs m_displays;
    std::vector<std::function<void()>> m_listeners;
    ScheduledTask m_settle;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
