#include "notchui/EdgeHUDController.h"

#include "core/AppSettings.h"
#include "core/MainThread.h"
#include "core/ObservationLoop.h"
#include "core/Untracked.h"
#include "activity/ActivityCenter.h"
#include "notch/FullScreenMonitor.h"
#include "notchui/EdgeHUDView.h"

namespace velmora {

EdgeHUDController::EdgeHUDController(AppSettings& settings, ActivityCenter& activities,
                                     const EdgeHUDPlatform& platform)
    : m_settings(settings)
    , m_activities(activities)
    , m_platform(platform)
    , m_panel(std::make_unique<NotchPanel>(platform.panelWindows)) {
    place();
    observePlacement();
    m_platform.screens.addListener([life = std::weak_ptr<int>(m_life), this] {
        if (life.lock()) place();
    });
    if (m_platform.fullScreen)
        m_platform.fullScreen->addListener([life = std::weak_ptr<int>(m_life), this] {
            if (life.lock()) readFullScreen();
        });
    followFullScreen();
}

EdgeHUDController::~EdgeHUDController() {
    m_placement.cancel();
}

EdgeHUDView* EdgeHUDController::view() const {
    return m_view.peek();
}

std::optional<ScreenInfo> EdgeHUDController::chooseScreen(const std::vector<ScreenInfo>& screens) {
    for (const ScreenInfo& screen : screens)
        if (screen.safeAreaTopInset > 0) return screen;
    // The list starts with the main screen (the one with the menu bar).
    if (!screens.empty()) return screens.front();
    return std::nullopt;
}

std::optional<Rect> EdgeHUDController::panelFrame(HUDPlacement placement, const Rect& f) {
    if (placement == HUDPlacement::notch) return std::nullopt;
    const double x = placement == HUDPlacement::leftEdge ? f.minX() : f.maxX() - panelWidth;
    // The panel's centre 42 % of the screen's height below its top edge.
    const double y = f.maxY() - 0.42 * f.height() - panelHeight / 2;
    return Rect(x, y, panelWidth, panelHeight);
}

void EdgeHUDController::place() {
    HUDPlacement placement = HUDPlacement::notch;
    withoutObservationTracking([&] { placement = m_settings.hudPlacement(); });
    const auto screen = chooseScreen(m_platform.screens.screens());
    if (placement == HUDPlacement::notch || !screen) {
        // Hidden: the view and all it shows are dropped.
        m_panel->hide();
        m_view.set(nullptr);
        m_panel->setRootItem(nullptr);
        m_screenID.reset();
        readFullScreen();
        return;
    }
    if (!m_panel->rootItem()) {
        auto view = std::make_unique<EdgeHUDView>(m_activities, m_settings, m_platform.environment);
        m_view.set(view.get());
        m_panel->setRootItem(std::move(view));
    }
    m_screenID = screen->displayID;
    readFullScreen();
    const Rect frame = *panelFrame(placement, screen->frame);
    m_panel->setFrame(m_platform.desktopRect(frame));
    m_panel->show();
    m_panel->raise();
}

void EdgeHUDController::readFullScreen() {
    const bool inFullScreen = m_platform.fullScreen && m_screenID &&
                              m_platform.fullScreen->displays().count(*m_screenID) > 0;
    m_inFullScreen.set(inFullScreen);
}

// A focused full-screen window stands above the panel: while the view shows something on
// a screen in full screen, the panel goes over it, and back a while after the view has
// pulled its blob in. A hidden panel goes back at once.
void EdgeHUDController::followFullScreen() {
    keepObserving([this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        EdgeHUDView* view = m_view.get();
        if (!view) {
            m_leaveFullScreen.cancel();
            m_panel->setOverFullScreen(false);
        } else if (m_inFullScreen.get() && view->isShowing()) {
            m_leaveFullScreen.cancel();
            m_panel->setOverFullScreen(true);
        } else if (m_panel->isOverFullScreen() && !m_leaveFullScreen.isPending()) {
            m_leaveFullScreen = m_platform.environment.scheduler.after(
                seconds(NotchWindowController::overFullScreenAfterwards),
                [this] { m_panel->setOverFullScreen(false); });
        }
    });
}

void EdgeHUDController::observePlacement() {
    // One change at a time: re-place on the next turn, when the new value is stored, and
    // arm again from there.
    m_placement = withObservationTracking([this] { m_settings.hudPlacement(); },
                                          [life = std::weak_ptr<int>(m_life), this] {
                                              postToMain([life, this] {
                                                  if (!life.lock()) return;
                                                  place();
                                                  observePlacement();
                                              });
                                          });
}

} // namespace velmora
