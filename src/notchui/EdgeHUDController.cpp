#include "notchui/EdgeHUDController.h"

#include "core/AppSettings.h"
#include "core/MainThread.h"
#include "core/Untracked.h"
#include "activity/ActivityCenter.h"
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
}

EdgeHUDController::~EdgeHUDController() {
    m_placement.cancel();
}

EdgeHUDView* EdgeHUDController::view() const {
    return static_cast<EdgeHUDView*>(m_panel->rootItem());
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
        m_panel->setRootItem(nullptr);
        return;
    }
    if (!m_panel->rootItem())
        m_panel->setRootItem(
            std::make_unique<EdgeHUDView>(m_activities, m_settings, m_platform.environment));
    const Rect frame = *panelFrame(placement, screen->frame);
    m_panel->setFrame(m_platform.desktopRect(frame));
    m_panel->show();
    m_panel->raise();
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
