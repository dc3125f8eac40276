/*
 * Combines two tests into one set of display IDs and reports when that set changes. Each reading
 * takes the screens afresh, asks the spaces and then the front application's windows, and joins
 * both answers. A window-list change triggers a reading at once and schedules another for after
 * the settle delay. The sources are held by reference, so they must outlive the monitor.
 */
#include "notch/FullScreenMonitor.h"

#include "core/Log.h"

#include <QCoreApplication>

namespace velmora {

FullScreenMonitor::FullScreenMonitor(const Screens& screens, WindowList& windows,
                                     const Spaces& spaces, Scheduler& scheduler)
    : m_screens(screens)
    , m_windows(windows)
    , m_spaces(spaces)
    , m_scheduler(scheduler) {
    // The weak token lets the callback find the monitor gone before it touches any member.
    m_windows.onChange = [this, life = std::weak_ptr<int>(m_life)] {
        if (!life.expired()) refreshSoon();
    };
    // No callback can be attached yet, so this first result is only seen through displays().
    refresh();
}

FullScreenMonitor::~FullScreenMonitor() {
    m_windows.onChange = nullptr;
}

void FullScreenMonitor::refreshSoon() {
    refresh();
    // A burst of changes gives one reading each and a last one once things settle.
    m_settle = m_scheduler.after(seconds(settleDelay), [this] { refresh(); });
}

void FullScreenMonitor::refresh() {
    const std::vector<ScreenInfo> all = m_screens.screens();
    std::vector<FullScreenRules::ScreenFrame> screens;
    for (const ScreenInfo& screen : all) {
        if (screen.displayID) screens.emplace_back(*screen.displayID, screen.frame);
    }
    // The first screen counts as the primary one, even if it has no ID and was left out above.
    const double primaryHeight = all.empty() ? 0 : all.front().frame.height();

    DisplayIDs result = spaceDisplays(screens);
    result.merge(coveredDisplays(screens, primaryHeight));
    if (result == m_displays) return;
    m_displays = std::move(result);
    qCInfo(lcFullScreen).noquote()
        << "Full screen on displays" << FullScreenRules::describe(m_displays);
    if (onChange) onChange();
    for (const auto& listener : m_listeners)
        listener();
}

DisplayIDs
FullScreenMonitor::spaceDisplays(const std::vector<FullScreenRules::ScreenFrame>& screens) const {
    const auto spaces = m_spaces.managedDisplaySpaces();
    if (!spaces) return {};
    std::map<std::uint32_t, QString> uuids;
    for (const auto& [id, frame] : screens) {
        // A display without a UUID stays out of the map, so even a "Main" entry cannot mark it.
        if (auto uuid = m_spaces.displayUUID(id)) uuids.emplace(id, *uuid);
    }
    return FullScreenRules::fullScreenDisplays(*spaces, uuids);
}

DisplayIDs
FullScreenMonitor::coveredDisplays(const std::vector<FullScreenRules::ScreenFrame>& screens,
                                   double primaryHeight) const {
    const auto front = m_windows.frontmostProcess();
    if (!front || *front == QCoreApplication::applicationPid()) return {};
    const auto windows = m_windows.onScreenWindows();
    if (!windows) return {};
    return FullScreenRules::displaysCovered(*windows, *front, screens, primaryHeight);
}

} // namespace velmora
