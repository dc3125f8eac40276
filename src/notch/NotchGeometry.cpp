/*
 * Works out a display's notch size from its safe area and menu bar.
 */
#include "notch/NotchGeometry.h"

namespace velmora {

NotchGeometry::NotchGeometry(const ScreenInfo& screen)
    : displayID(screen.displayID)
    , screenFrame(screen.frame) {
    const auto& left = screen.auxiliaryTopLeftArea;
    const auto& right = screen.auxiliaryTopRightArea;
    if (screen.safeAreaTopInset > 0 && left && right) {
        // The housing is what the side areas leave: 1500 wide with 650 on each side gives 200.
        notchSize = {screen.frame.width() - left->width() - right->width(),
                     screen.safeAreaTopInset};
        hasPhysicalNotch = true;
        return;
    }
    const double menuBar = screen.frame.maxY() - screen.visibleFrame.maxY();
    notchSize = {virtualNotchWidth, menuBar > 0 ? menuBar : hiddenMenuBarHeight};
}

} // namespace velmora
