// The edge HUD's panel: where it stands for each placement and screen set-up, and which
// changes keep or drop its view. Offscreen, with fake screens and panel windows.
#include "fakes/FakeAccessibility.h"
#include "fakes/FakePanelWindows.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeSpaces.h"
#include "fakes/FakeWindowList.h"
#include "support/ManualScheduler.h"

#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "activity/ActivityCenter.h"
#include "notch/FullScreenMonitor.h"
#include "platform/linux/QtScreens.h"
#include "notchui/EdgeHUDController.h"
#include "notchui/EdgeHUDView.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

TEST(EdgeHUDPlacement, PanelFrameOnTheReferenceDisplay) {
    // Coordinates run upwards from the bottom. The panel's centre lies 42 % of the height below
    // the top, so its lower edge is 982 - 0.42 * 982 - 150 = 419.56, where 150 is half the panel's
    // height. On the right, x is 1512 - 440 = 1072.
    const Rect screen(0, 0, 1512, 982);
    const auto left = EdgeHUDController::panelFrame(HUDPlacement::leftEdge, screen);
    const auto right = EdgeHUDController::panelFrame(HUDPlacement::rightEdge, screen);
    ASSERT_TRUE(left && right);
    EXPECT_DOUBLE_EQ(left->minX(), 0);
    EXPECT_NEAR(left->minY(), 419.56, 1e-9);
    EXPECT_EQ(left->size, (Size{440, 300}));
    EXPECT_DOUBLE_EQ(right->minX(), 1072);
    EXPECT_NEAR(right->minY(), 419.56, 1e-9);
    // The notch placement has no edge panel, so callers must be ready for an empty result.
    EXPECT_FALSE(EdgeHUDController::panelFrame(HUDPlacement::notch, screen));
    // A display beside the primary one, offset in both directions.
    const auto beside =
        EdgeHUDController::panelFrame(HUDPlacement::rightEdge, Rect(1512, -200, 1920, 1080));
    // The screen's own origin has to be added on both axes: x is 2992 and y is 276.4. A frame
    // computed from the size alone would land on the primary display.
    EXPECT_DOUBLE_EQ(beside->minX(), 1512 + 1920 - 440);
    EXPECT_NEAR(beside->minY(), -200 + 1080 - 0.42 * 1080 - 150, 1e-9);
}

TEST(EdgeHUDPlacement, ScreenChoice) {
    const ScreenInfo a = FakeScreens::external(2, Rect(0, 0, 1920, 1080));
    const ScreenInfo b = FakeScreens::builtIn(1, {1920, 0});
    // This one also has a housing and lies further left, but comes later in the list. Order in the
    // list decides, not position.
    const ScreenInfo c = FakeScreens::builtIn(3, {-1512, 0});
    EXPECT_EQ(EdgeHUDController::chooseScreen({a, b, c})->displayID, 1u) << "first housing";
    EXPECT_EQ(EdgeHUDController::chooseScreen({a, FakeScreens::external(4, {})})->displayID, 2u)
        << "else the main screen";
    EXPECT_FALSE(EdgeHUDController::chooseScreen({}));
}

class EdgeHUDControllerTest : public testing::Test {
protected:
    // One built-in display is the default. A test that wants others replaces the list before
    // calling make().
    EdgeHUDControllerTest() { screens.list = {FakeScreens::builtIn()}; }
    // The monitor may be null, in which case the controller works without knowledge of full-screen
    // windows. The conversion passed in turns upward coordinates into Qt's downward ones for a
    // primary display 982 high.
    std::unique_ptr<EdgeHUDController> make(FullScreenMonitor* fullScreen = nullptr) {
        return std::make_unique<EdgeHUDController>(
            settings, activities,
            EdgeHUDPlatform{
                screens, windows,
                [](const Rect& r) { return QtScreens::toDesktop(r, QRect(0, 0, 1512, 982)); }, env,
                fullScreen});
    }
    // A changed setting reaches the panel on a later turn of the event loop, so tests run the loop
    // before looking at the result.
    void turn() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The order matters: the clock, the animations and the accessibility fake go into env, and the
    // preferences go into the settings, so each must exist before its user.
    ManualTime time;
    AnimationClock animations{time.scheduler};
    FakeAccessibility accessibility;
    ActivityEnvironment env{animations, time.scheduler, time.clock, &accessibility};
    PreferenceDomain preferences;
    AppSettings settings{preferences};
    ActivityCenter activities{time.scheduler};
    FakeScreens screens;
    FakePanelWindows windows;
};

// No placement is set, so this also pins the notch as the default. The panel object exists all the
// same, hidden and letting the mouse through.
TEST_F(EdgeHUDControllerTest, NotchPlacementNeverMakesAView) {
    auto hud = make();
    turn();
    EXPECT_FALSE(hud->view());
    EXPECT_FALSE(hud->panel().isVisible());
    EXPECT_TRUE(hud->panel().ignoresMouseEvents());
}

TEST_F(EdgeHUDControllerTest, FollowsThePlacementKeepingTheViewBetweenEdges) {
    settings.setHudPlacement(HUDPlacement::leftEdge);
    auto hud = make();
    EXPECT_TRUE(hud->panel().isVisible());
    // No turn is needed, since the placement was set before construction. The top edge is 982 -
    // 419.56 - 300 = 262.44, which becomes 262 in whole pixels.
    EXPECT_EQ(hud->panel().geometry(), QRect(0, 262, 440, 300));
    // Kept to compare identity later. Once the placement goes to the notch the view is gone and
    // this pointer must not be followed.
    EdgeHUDView* view = hud->view();
    ASSERT_TRUE(view);
    activities.show(TransientActivity::volume(0.5f, false));
    turn();
    EXPECT_TRUE(view->shown());

    settings.setHudPlacement(HUDPlacement::rightEdge);
    EXPECT_EQ(hud->panel().geometry().x(), 0) << "re-placed on a later turn";
    turn();
    EXPECT_EQ(hud->panel().geometry(), QRect(1072, 262, 440, 300));
    EXPECT_EQ(hud->view(), view) << "the same view, still showing the level";
    EXPECT_TRUE(view->shown());

    settings.setHudPlacement(HUDPlacement::notch);
    turn();
    EXPECT_FALSE(hud->view());
    EXPECT_FALSE(hud->panel().isVisible());

    // The level is cleared first, so the new view has no current activity to pick up.
    activities.hide();
    settings.setHudPlacement(HUDPlacement::leftEdge);
    turn();
    ASSERT_TRUE(hud->view());
    EXPECT_FALSE(hud->view()->shown()) << "a fresh view shows nothing";
    EXPECT_EQ(hud->panel().geometry(), QRect(0, 262, 440, 300));

    // Quick changes: each is taken in turn, the last one wins.
    settings.setHudPlacement(HUDPlacement::rightEdge);
    settings.setHudPlacement(HUDPlacement::leftEdge);
    settings.setHudPlacement(HUDPlacement::rightEdge);
    // Three changes are waiting, so the loop is run more often than there are changes.
    for (int i = 0; i < 4; ++i)
        turn();
    EXPECT_EQ(hud->panel().geometry().x(), 1072);
}

TEST_F(EdgeHUDControllerTest, FollowsTheScreens) {
    settings.setHudPlacement(HUDPlacement::rightEdge);
    screens.list = {FakeScreens::external(2, Rect(0, 0, 1920, 1080)),
                    FakeScreens::builtIn(1, {1920, 0})};
    auto hud = make();
    // The built-in display begins at 1920, so x is 1920 + 1512 - 440 = 2992.
    EXPECT_EQ(hud->panel().geometry().x(), 1920 + 1512 - 440) << "the display with a housing";
    EdgeHUDView* view = hud->view();

    // Unlike a changed setting, a changed set of screens moves the panel before the call returns,
    // so no turn follows.
    screens.set({FakeScreens::external(2, Rect(0, 0, 1920, 1080))});
    EXPECT_EQ(hud->panel().geometry().x(), 1920 - 440) << "the main screen once it is gone";
    EXPECT_EQ(hud->view(), view);

    // With no screen left there is nowhere to put the panel, and the view is dropped with it. The
    // next screen brings both back without a change of setting.
    screens.set({});
    EXPECT_FALSE(hud->panel().isVisible());
    EXPECT_FALSE(hud->view());
    screens.set({FakeScreens::builtIn()});
    EXPECT_TRUE(hud->panel().isVisible());
    EXPECT_TRUE(hud->view());
}

// A focused full-screen window stands above the panel: while the HUD shows something on
// its screen in full screen the panel goes over it, and back once the blob has been
// pulled in and a while has passed, unless something shows again meanwhile.
TEST_F(EdgeHUDControllerTest, OverAFullScreenWindowThePanelStandsAboveItWhileTheHUDShows) {
    FakeWindowList list;
    FakeSpaces spaces;
    FullScreenMonitor monitor(screens, list, spaces, time.scheduler);
    settings.setHudPlacement(HUDPlacement::rightEdge);
    auto hud = make(&monitor);
    // Looked up by the panel's window at each call, so it gives the present state and not a copy
    // from the start.
    const auto over = [&] { return windows.overFullScreen[hud->panel().windowHandle()]; };
    // Moves time in steps of at most 0.1 s and runs the event loop between them, so timers and
    // queued work can follow on from each other as they would in real time. 0.25 is walked as 0.1,
    // 0.1 and 0.05. The 1e-9 keeps a rounding remainder from adding a step, and 0 just runs the
    // loop.
    const auto pass = [&](double after) {
        for (QCoreApplication::processEvents(); after > 1e-9; after -= 0.1) {
            time.advance(std::min(after, 0.1));
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    };
    activities.show(TransientActivity::volume(0.5f, false));
    pass(0.2);
    ASSERT_TRUE(hud->view()->shown());
    EXPECT_FALSE(over()) << "no full-screen window";
    // Long enough for the first level to go away, so that the full-screen window arrives while the
    // HUD shows nothing.
    pass(3);

    // A video in full screen on the HUD's display.
    list.frontmost = 4242;
    // The window belongs to the frontmost process and covers the display's full 1512 by 982.
    list.windows = std::vector<WindowInfo>{{4242, 0, QRectF(0, 0, 1512, 982)}};
    list.changed();
    pass(0);
    EXPECT_FALSE(over()) << "nothing shown";
    activities.show(TransientActivity::volume(0.6f, false));
    pass(0);
    EXPECT_TRUE(over());
    // Cleared after its time, and the blob pulled in.
    const auto pulledIn = [&] {
        // Waits 1.6 s and then looks every 0.1 s for at most 3 s more. Stopping as soon as the
        // blob is in lets the waits that follow be measured from that moment.
        pass(1.6);
        for (int step = 0; step < 30 && hud->view()->shown(); ++step)
            pass(0.1);
        return !hud->view()->shown();
    };
    ASSERT_TRUE(pulledIn());
    EXPECT_TRUE(over()) << "a while after";
    // The new level comes 0.2 s before the panel would drop back. The next 0.3 s pass that point
    // by 0.1 s, so the panel is still above only if the pending return was called off.
    pass(NotchWindowController::overFullScreenAfterwards - 0.2);
    activities.show(TransientActivity::brightness(0.4f));
    pass(0.3);
    EXPECT_TRUE(over()) << "shown again meanwhile";
    ASSERT_TRUE(pulledIn());
    // The wait starts anew after the second showing: still above 0.1 s before its end, and back
    // 0.1 s after it.
    pass(NotchWindowController::overFullScreenAfterwards - 0.1);
    EXPECT_TRUE(over());
    pass(0.2);
    EXPECT_FALSE(over());

    // The placement "notch" hides the panel: back at once.
    activities.show(TransientActivity::volume(0.7f, false));
    pass(0.1);
    ASSERT_TRUE(over());
    // Set while the level is still showing, so neither the blob nor the usual wait may delay the
    // return.
    settings.setHudPlacement(HUDPlacement::notch);
    pass(0);
    EXPECT_FALSE(over());

    // Full screen on another display than the HUD's: nothing changes.
    settings.setHudPlacement(HUDPlacement::leftEdge);
    screens.set({FakeScreens::builtIn(1), FakeScreens::external(2, Rect(1512, 0, 1920, 1080))});
    // The same display in downward coordinates: it is 1080 high beside a primary of 982, with
    // their bottom edges level, so its top is 982 - 1080 = -98.
    list.windows = std::vector<WindowInfo>{{4242, 0, QRectF(1512, -98, 1920, 1080)}};
    list.changed();
    pass(0);
    // Makes sure that full screen is really seen on display 2. Otherwise the last check would pass
    // merely because nothing was detected.
    ASSERT_EQ(monitor.displays(), DisplayIDs{2});
    activities.show(TransientActivity::volume(0.8f, false));
    pass(0.2);
    ASSERT_TRUE(hud->view()->shown());
    EXPECT_FALSE(over());
}

} // namespace
