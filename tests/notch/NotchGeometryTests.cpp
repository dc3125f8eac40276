/*
 * Checks how a screen's description becomes a notch geometry: its identifier, frame, notch size
 * and whether the notch is physical. Small builders alter one detail of a fake screen, a table of
 * cases runs through the same four expectations, and two further tests cover a missing identifier
 * and equality.
 */
#include "fakes/FakeScreens.h"
#include "notch/NotchGeometry.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FakeScreens;

namespace {

// The areas reach in from the two edges of a 1512-point-wide screen, so the notch is the gap
// between them: with 660 on each side it runs from 660 to 852, 192 points.
ScreenInfo notched(double leftWidth, double rightWidth) {
    ScreenInfo s = FakeScreens::builtIn(3);
    s.auxiliaryTopLeftArea = Rect(0, 950, leftWidth, 32);
    s.auxiliaryTopRightArea = Rect(1512 - rightWidth, 950, rightWidth, 32);
    return s;
}

ScreenInfo withoutRightArea() {
    ScreenInfo s = FakeScreens::builtIn(4);
    s.auxiliaryTopRightArea.reset();
    return s;
}

ScreenInfo withoutIdentifier() {
    ScreenInfo s = FakeScreens::external(5, Rect(0, 0, 1920, 1080));
    s.displayID.reset();
    return s;
}

} // namespace

TEST(NotchGeometryTest, PhysicalAndVirtualNotches) {
    struct Case {
        const char* name;
        ScreenInfo screen;
        Size notch;
        bool physical;
    };
    // Without both areas the expected width is 190 and the notch is not physical; its height
    // follows the menu bar, but a bar of 0 still gives 24.
    const std::vector<Case> cases{
        {"design's built-in display", FakeScreens::builtIn(), {190, 32}, true},
        {"housing between 660-point areas", notched(660, 660), {192, 32}, true},
        {"external, 24-point menu bar",
         FakeScreens::external(2, Rect(1512, 0, 1920, 1080)),
         {190, 24},
         false},
        {"external, 25-point menu bar",
         FakeScreens::external(2, Rect(0, 0, 1920, 1080), 25),
         {190, 25},
         false},
        {"auto-hidden menu bar",
         FakeScreens::external(2, Rect(0, 0, 1920, 1080), 0),
         {190, 24},
         false},
        {"inset without both menu-bar areas", withoutRightArea(), {190, 32}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NotchGeometry geometry(c.screen);
        EXPECT_EQ(geometry.displayID, c.screen.displayID);
        EXPECT_EQ(geometry.screenFrame, c.screen.frame);
        EXPECT_EQ(geometry.notchSize, c.notch);
        EXPECT_EQ(geometry.hasPhysicalNotch, c.physical);
    }
}

TEST(NotchGeometryTest, ScreenWithoutIdentifierStillGetsAGeometry) {
    const NotchGeometry geometry(withoutIdentifier());
    EXPECT_EQ(geometry.displayID, std::nullopt);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(geometry.notchSize, (Size{190, 24}));
}

TEST(NotchGeometryTest, GeometriesDifferingOnlyInTheHousingAreNotEqual) {
    const NotchGeometry physical(FakeScreens::builtIn());
    NotchGeometry other = physical;
    EXPECT_EQ(other, physical);
    // Equality was checked on the untouched copy first, so the flag alone accounts for the
    // difference.
    other.hasPhysicalNotch = false;
    EXPECT_NE(other, physical);
}
