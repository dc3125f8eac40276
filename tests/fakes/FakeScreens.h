#pragma once

#include "core/Screens.h"

namespace velmora::test {

// Screens that a test lays out. The factories give the design's reference displays.
class FakeScreens final : public Screens {
public:
    std::vector<ScreenInfo> list;
    std::vector<ScreenInfo> screens() const override { return list; }
    void set(std::vector<ScreenInfo> screens) {
        list = std::move(screens);
        changed();
    }

    // A 1512 x 982 built-in display with a 190 x 32 camera housing; menu bar 32 high.
    static ScreenInfo builtIn(std::uint32_t id = 1, Point origin = {0, 0}) {
        ScreenInfo s;
        s.displayID = id;
        s.name = "Built-in Display";
        s.frame = Rect(origin, {1512, 982});
        s.visibleFrame = Rect(origin.x, origin.y, 1512, 982 - 32);
        s.safeAreaTopInset = 32;
        const double side = (1512 - 190) / 2.0;
        s.auxiliaryTopLeftArea = Rect(origin.x, origin.y + 982 - 32, side, 32);
        s.auxiliaryTopRightArea = Rect(origin.x + side + 190, origin.y + 982 - 32, side, 32);
        return s;
    }
    // An external display without a notch and a menu bar `menuBar` points high.
    static ScreenInfo external(std::uint32_t id, Rect frame, double menuBar = 24) {
        ScreenInfo s;
        s.displayID = id;
        s.name = QStringLiteral("External %1").arg(id);
        s.frame = frame;
        s.visibleFrame = Rect(frame.minX(), frame.minY(), frame.width(), frame.height() - menuBar);
        return s;
    }
};

} // namespace velmora::test
