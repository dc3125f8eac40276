// One display's notch: its panel, its view model and its page-swipe recogniser, kept
// together; places the panel and turns pages on sideways swipes over the open notch.
#pragma once

#include "core/Screens.h"
#include "notch/NotchPanel.h"
#include "notch/NotchViewModel.h"
#include "notch/PageSwipe.h"

#include <functional>
#include <memory>

namespace velmora {

class NotchEnvironment;
class NaturalScrolling;
class PanelWindows;

// A global rectangle on the toolkit's desktop (top-left origin, y down), where windows
// are placed.
using DesktopRect = std::function<QRect(const Rect& global)>;

// What a notch's window needs of the platform, besides the services its model reads.
struct NotchWindowParts {
    DesktopRect desktopRect;
    const NotchEnvironment& environment;
    PanelWindows& panelWindows;
    Scheduler& scheduler;
    Clock& clock;
    Haptics& haptics;
    // Which way each device scrolls, where wheel events do not say (none: as they say).
    NaturalScrolling* naturalScrolling = nullptr;
};

class NotchWindowController final {
public:
    // Builds the model and the panel for the screen and shows the panel.
    NotchWindowController(const ScreenInfo& screen, const NotchServices& services,
                          const NotchWindowParts& parts);
    ~NotchWindowController();
    NotchWindowController(const NotchWindowController&) = delete;
    NotchWindowController& operator=(const NotchWindowController&) = delete;

    NotchViewModel& model() { return *m_model; }
    NotchPanel& panel() { return *m_panel; }
    PageSwipe& swipe() { return m_swipe; }

    // Places the panel for the model's current geometry.
    void updateFrame();
    // How long the panel stays over a full-screen window after the notch stopped
    // showing there: the notch's closing motion and fade-out.
    static constexpr double overFullScreenAfterwards = 1.0;

private:
    bool filterSwipe(QEvent& event);
    // Keeps the panel taking input over the model's interactive area, and nowhere else.
    void followInteractiveArea();
    void followFullScreen();

    DesktopRect m_desktopRect;
    Scheduler& m_scheduler;
    PageSwipe m_swipe;
    std::unique_ptr<NotchViewModel> m_model;
    std::unique_ptr<NotchPanel> m_panel;
    ScheduledTask m_leaveFullScreen;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
