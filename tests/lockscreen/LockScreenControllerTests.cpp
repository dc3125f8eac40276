/*
 * Drives a LockScreenController through lock, expand, collapse and unlock, and checks which of its
 * two panels shows and what the log says. The fixture's make() builds the controller over fakes
 * and keeps raw pointers to those it hands away; a test then locks, either through the
 * notifications or by calling screenLocked(). Time moves by hand: checks before settle() see the
 * state right after a call, checks after it see the end of the animations.
 */
#include "agents/LogCapture.h"
#include "fakes/FakeLockScreenClock.h"
#include "fakes/FakeLockScreenSpace.h"
#include "fakes/FakeScreens.h"
#include "lockscreen/LockScreenController.h"
#include "lockscreen/LockScreenPanel.h"
#include "support/HelpText.h"
#include "support/AccessibleTree.h"
#include "lockscreen/LockScreenViewFixture.h"
#include "platform/ScreenLockNotifications.h"
#include "platform/linux/UnavailableLockScreen.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The desktop's primary display is the design's screen: frames convert one to one.
QRect toDesktop(const Rect& r) {
    // The incoming y axis points up and the desktop's points down, so the top edge is 982 minus
    // maxY. The small panel, 206 high from 187.16, has maxY 393.16; 588.84 rounds to 589.
    return QRect(qRound(r.minX()), qRound(982 - r.maxY()), qRound(r.width()), qRound(r.height()));
}

class LockScreenControllerTest : public PlayerViewTest {
protected:
    LockScreenControllerTest() { screens.list = {FakeScreens::builtIn()}; }
    // The callbacks given to the controller capture this fixture, so the controller must go while
    // the members they use still exist.
    ~LockScreenControllerTest() override { controller.reset(); }

    LockScreenController& make(std::unique_ptr<LockScreenSpace> space = nullptr,
                               bool withClock = true) {
        if (!space) {
            auto fake = std::make_unique<FakeLockScreenSpace>();
            // The parameter hides the member of the same name, hence `this->`. The pointer is
            // taken before ownership moves to the controller and is valid only while that object
            // lives; it stays null when the caller passes its own space.
            this->space = fake.get();
            space = std::move(fake);
        }
        LockScreenClockFactory makeClock = [this]() -> std::unique_ptr<LockScreenClock> {
            // Counted on every call, so a clock made afresh for a second lock would show as 2.
            ++clocksTried;
            auto made = std::make_unique<FakeLockScreenClock>();
            clock = made.get();
            return made;
        };
        controller = std::make_unique<LockScreenController>(
            settings, nowPlaying, lyrics, visualizer,
            LockScreenController::Environment{std::move(space), notifications, screens, &toDesktop,
                                              withClock ? makeClock : LockScreenClockFactory(),
                                              [this] { return wallpaperFile; }, &accessibility,
                                              playerTime});
        return *controller;
    }
    // Lets the views lay out and the animations end, in a few large steps: these panels
    // are shown, and every frame repaints them.
    void settle(double seconds = 1.5) {
        processPostedEvents();
        // The rectangle is thrown away; the call is made for the layout it brings about. Either
        // panel may be null, as after unlocking.
        for (LockScreenPanel* panel : {controller->compactWindow(), controller->expandedWindow()})
            if (panel) panel->player().boundingRect();
        for (int step = 0; step < 5; ++step) {
            time.advance(seconds / 5);
            processPostedEvents();
        }
    }
    bool shows(LockScreenPanel* panel) {
        return panel && panel->isVisible() && panel->alphaValue() == 1 &&
               !panel->ignoresMouseEvents();
    }
    // Does not ask isVisible(): a panel that is out of use may stay ordered in, so transparency
    // and ignored mouse events are what count.
    bool hidden(LockScreenPanel* panel) {
        return panel && panel->alphaValue() == 0 && panel->ignoresMouseEvents();
    }

    FakeScreens screens;
    ScreenLockNotifications notifications;
    FakeLockScreenSpace* space = nullptr;
    FakeLockScreenClock* clock = nullptr;
    int clocksTried = 0;
    SharedImage wallpaperFile;
    std::unique_ptr<LockScreenController> controller;
};

} // namespace

TEST_F(LockScreenControllerTest, LockShowsTheCardExpandingSwapsUnlockingReleases) {
    deliver({});
    LockScreenController& c = make();
    LogCapture log;
    notifications.postLocked();
    LockScreenPanel* compact = c.compactWindow();
    LockScreenPanel* expanded = c.expandedWindow();
    ASSERT_TRUE(compact && expanded);
    EXPECT_EQ(space->added, (std::vector<QWidget*>{expanded, compact}));
    EXPECT_TRUE(shows(compact));
    EXPECT_TRUE(hidden(expanded));
    EXPECT_TRUE(expanded->isVisible()) << "ordered in, only invisible";
    EXPECT_TRUE(log.contains("Screen locked; player on, playing: "));
    EXPECT_EQ(c.state().canvasSize(), QSizeF(1512, 982));
    EXPECT_TRUE(c.state().drawsClock());

    // The small panel around the card; its view is the whole screen, shifted to match.
    EXPECT_EQ(compact->geometry(), QRect(586, 589, 340, 206));
    // The view is offset by minus the panel's origin, so the screen point (606, 609) falls at (20,
    // 20) in the panel, the same place on the screen as in the big one.
    EXPECT_EQ(compact->host().geometry(), QRect(-586, -589, 1512, 982));
    EXPECT_EQ(expanded->geometry(), QRect(0, 0, 1512, 982));
    EXPECT_EQ(expanded->host().geometry(), QRect(0, 0, 1512, 982));
    settle();
    ASSERT_TRUE(compact->player().card());
    // The card lies 20 inside the panel on every side: 586 + 20 = 606, 588.84 + 20 = 608.84, and
    // 340 x 206 less 40 each way is 300 x 166. The scene keeps the fraction that the window's
    // geometry rounds to 589.
    EXPECT_EQ(compact->player().card()->sceneBoundingRect(), QRectF(606, 608.84, 300, 166));
    // Screen readers name both windows and find the card's controls in the small one.
    for (LockScreenPanel* panel : {compact, expanded})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Name),
                  "Lock screen player");
    EXPECT_NE(test::findAccessible(QAccessible::queryAccessibleInterface(compact), "Pause"),
              nullptr);

    // Expanding shows the big panel and the clock; collapsing swaps back once settled.
    c.state().expand(false);
    EXPECT_TRUE(shows(expanded));
    EXPECT_TRUE(hidden(compact));
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->layouts, (std::vector<QSizeF>{QSizeF(1512, 982)}));
    EXPECT_EQ(clock->visibility.back(), (FakeLockScreenClock::Visibility{true, true}));
    EXPECT_EQ(clock->view().parentWidget(), &expanded->container());
    settle();
    c.state().collapse();
    EXPECT_EQ(clock->visibility.back(), (FakeLockScreenClock::Visibility{false, true}));
    EXPECT_TRUE(shows(expanded)) << "the canvas animates back in the big panel first";
    settle();
    EXPECT_TRUE(shows(compact));
    EXPECT_TRUE(hidden(expanded));

    // Expanded, then unlocked: everything goes, silently, and the clock stays for later.
    c.state().expand(true);
    settle();
    const auto logged = log.lines.size();
    notifications.postUnlocked();
    EXPECT_FALSE(c.compactWindow());
    EXPECT_FALSE(c.expandedWindow());
    EXPECT_FALSE(c.state().isExpanded());
    EXPECT_EQ(clock->visibility.back(), (FakeLockScreenClock::Visibility{false, false}));
    EXPECT_EQ(log.lines.size(), logged) << "no collapse callbacks";
    // A QWidget deletes its children, so the clock's view has to leave the big panel before that
    // panel is destroyed, or the next lock could not reuse it.
    EXPECT_EQ(clock->view().parentWidget(), nullptr);
    settle();

    // The next lock builds new panels and reuses the clock.
    notifications.postLocked();
    EXPECT_TRUE(shows(c.compactWindow()));
    EXPECT_EQ(clocksTried, 1);
    EXPECT_EQ(clock->view().parentWidget(), &c.expandedWindow()->container());
}

TEST_F(LockScreenControllerTest, LockingAgainReusesThePanelsCollapsed) {
    LockScreenController& c = make();
    LogCapture log;
    c.screenLocked();
    EXPECT_TRUE(log.contains("Screen locked; player on, playing: nothing"));
    EXPECT_TRUE(shows(c.compactWindow())) << "shown with no track all the same";
    LockScreenPanel* compact = c.compactWindow();
    c.state().expand(false);
    c.screenLocked();
    EXPECT_EQ(c.compactWindow(), compact);
    EXPECT_FALSE(c.state().isExpanded());
    EXPECT_TRUE(shows(compact));
    // Two panels for each of two locks: the second lock adds the same panels to the space again.
    EXPECT_EQ(space->added.size(), 4u);
}

TEST_F(LockScreenControllerTest, SettingOffShowsNothing) {
    settings.setLockScreenPlayer(false);
    LockScreenController& c = make();
    LogCapture log;
    c.screenLocked();
    EXPECT_TRUE(log.contains("Screen locked; player off"));
    EXPECT_FALSE(c.compactWindow());
    EXPECT_FALSE(c.expandedWindow());
    EXPECT_TRUE(space->tried.empty());
}

TEST_F(LockScreenControllerTest, RefusedPanelsArePreparedButNeverShown) {
    LockScreenController& c = make();
    space->accepts = false;
    c.screenLocked();
    ASSERT_TRUE(c.compactWindow() && c.expandedWindow());
    // The big panel is offered first, as in the accepted case, and its refusal ends the attempt.
    EXPECT_EQ(space->tried, (std::vector<QWidget*>{c.expandedWindow()})) << "the second not tried";
    EXPECT_FALSE(c.compactWindow()->isVisible());
    EXPECT_FALSE(c.expandedWindow()->isVisible());
    c.hide();
    EXPECT_FALSE(c.compactWindow());
}

TEST_F(LockScreenControllerTest, OnLinuxNothingShowsAndOneLineSaysWhy) {
    deliver({});
    // With its own space passed in, the fixture's `space` stays null and must not be used here.
    // The empty clock factory is why drawsClock() is false below.
    LockScreenController& c = make(makeUnavailableLockScreenSpace(), false);
    LogCapture log;
    notifications.postLocked();
    EXPECT_FALSE(c.state().drawsClock());
    EXPECT_FALSE(c.compactWindow()->isVisible());
    EXPECT_FALSE(c.expandedWindow()->isVisible());
    EXPECT_EQ(log.lines.count(
                  "No window can go above the screen locker; nothing shows on the lock screen"),
              1);
    notifications.postUnlocked();
    EXPECT_FALSE(c.expandedWindow());
}

TEST_F(LockScreenControllerTest, OnlyAWallpaperOfTheScreensSizeIsUsed) {
    LockScreenController& c = make();
    // One point off in either direction is refused, and so is exactly twice the size. Each pass
    // locks again without unlocking, so the second one also shows that the wallpaper accepted
    // before it is dropped.
    for (QSize size : {QSize(1512, 982), QSize(1512, 983), QSize(1511, 982), QSize(3024, 1964)}) {
        wallpaperFile = std::make_shared<const QImage>(size, QImage::Format_RGB32);
        c.screenLocked();
        EXPECT_EQ(c.state().wallpaper() != nullptr, size == QSize(1512, 982)) << size.width();
    }
    c.hide();
    EXPECT_EQ(c.state().wallpaper(), nullptr);
}

TEST_F(LockScreenControllerTest, SmallPanelKeepsItsSizeOnAnyScreen) {
    screens.list = {FakeScreens::external(2, Rect(0, 0, 800, 600))};
    LockScreenController& c = make();
    c.screenLocked();
    const Rect design = LockScreenController::compactFrame(Rect(0, 0, 1512, 982));
    // Centred across the screen: (1512 - 340) / 2 = 586. The next value is the bottom edge,
    // measured upwards.
    EXPECT_NEAR(design.minX(), 586, 1e-9);
    EXPECT_NEAR(design.minY(), 187.16, 1e-9);
    EXPECT_EQ(design.size, (Size{340, 206}));
    const Rect frame = LockScreenController::compactFrame(Rect(0, 0, 800, 600));
    EXPECT_EQ(frame.size, (Size{340, 206}));
    // Only sizes are compared for this screen, since toDesktop() still flips about a height of
    // 982.
    EXPECT_EQ(c.compactWindow()->host().size(), QSize(800, 600));
}

// The panels' views are see-through, but the help texts shown over the card's controls
// are drawn as anywhere else: they keep their own background.
TEST_F(LockScreenControllerTest, HelpTextsOverThePanelsKeepTheirBackground) {
    QWidget plain;
    plain.resize(100, 40);
    plain.show();
    // The same help text over an ordinary widget gives the reference colour.
    const QImage expected = test::helpText(&plain);
    ASSERT_FALSE(expected.isNull());
    deliver({});
    LockScreenController& c = make();
    notifications.postLocked();
    settle();
    ASSERT_TRUE(c.compactWindow());
    const QImage shown = test::helpText(c.compactWindow()->host().viewport());
    ASSERT_FALSE(shown.isNull());
    const QPoint corner(3, 3);
    EXPECT_EQ(shown.pixelColor(corner), expected.pixelColor(corner));
    // Equal colours alone would also pass if both backgrounds were see-through.
    EXPECT_EQ(shown.pixelColor(corner).alpha(), 255);
}
