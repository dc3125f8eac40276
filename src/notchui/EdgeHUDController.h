// The edge HUD's one window: a transparent, click-through panel of 440 x 300 points that
// stands against the left or right edge of one screen, as the HUD placement setting
// says, and hosts the edge HUD view. With the placement "notch" the panel is hidden and
// its view dropped. The controller never looks at activities itself: the view does.
// While the view shows something on a screen in full screen, the panel goes over the
// full-screen window (which would otherwise stand above it), as the notch's does.
#pragma once

#include "notch/NotchPanel.h"
#include "notchui/NotchWindowController.h"
#include "core/Screens.h"

#include <memory>

namespace velmora {

class ActivityCenter;
class AppSettings;
class EdgeHUDView;
class FullScreenMonitor;
class PanelWindows;
struct ActivityEnvironment;

// What the panel needs of the platform.
struct EdgeHUDPlatform {
    Screens& screens;
    PanelWindows& panelWindows;
    DesktopRect desktopRect;
    const ActivityEnvironment& environment; // handed to the view
    // Which displays show something full screen; none: the panel never goes over them.
    FullScreenMonitor* fullScreen = nullptr;
};

class EdgeHUDController final {
public:
    static constexpr double panelWidth = 440;
    static constexpr double panelHeight = 300;

    // Shows the panel if the placement asks for it and follows the placement and the
    // screens from then on.
    EdgeHUDController(AppSettings& settings, ActivityCenter& activities,
                      const EdgeHUDPlatform& platform);
    ~EdgeHUDController();
    EdgeHUDController(const EdgeHUDController&) = delete;
    EdgeHUDController& operator=(const EdgeHUDController&) = delete;

    // The screen the panel stands on: the first with a camera housing, else the first.
    static std::optional<ScreenInfo> chooseScreen(const std::vector<ScreenInfo>& screens);
    // The panel's frame in global points (bottom-left origin) on a screen's full frame;
    // none for the placement "notch".
    static std::optional<Rect> panelFrame(HUDPlacement placement, const Rect& screen);

    NotchPanel& panel() { return *m_panel; }
    // The hosted view; none while hidden.
    EdgeHUDView* view() const;

private:
    void place();
    void observePlacement();
    // Whether the chosen screen is in full screen now.
    void readFullScreen();
    void followFullScreen();

    AppSettings& m_settings;
    ActivityCenter& m_activities;
    EdgeHUDPlatform m_platform;
    std::unique_ptr<NotchPanel> m_panel;
    Observable<EdgeHUDView*> m_view{nullptr};
    std::optional<std::uint32_t> m_screenID; // the display the panel stands on
    Observable<bool> m_inFullScreen{false};
    ScheduledTask m_leaveFullScreen;
    ObservationToken m_placement;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
