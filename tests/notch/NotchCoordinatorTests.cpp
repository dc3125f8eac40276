#include "notch/NotchCoordinatorFixture.h"

#include "notch/NotchPanelFrame.h"
#include "notchui/NotchView.h"
#include "notchui/PageDots.h"
#include "notchui/StatusBubble.h"
#include "player/AudioBarsView.h"
#include "support/ViewportPixels.h"

#include <QBackingStore>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

using namespace velmora;
using namespace velmora::test;

namespace {

using State = NotchViewModel::State;

ScreenInfo externalAt(std::uint32_t id, double x) {
    return FakeScreens::external(id, Rect(x, 0, 1920, 1080));
}

} // namespace

TEST_F(NotchCoordinatorTest, PaceFollowsThePointer) {
    struct Case {
        const char* name;
        Point at;
        double rest;
        bool buttonDown;
        bool draggingFiles;
        PointerPace pace;
    };
    const std::vector<Case> cases = {
        {"near the notch, 0.4 s", onNotch(), 0.4, false, false, PointerPace::fast},
        {"near the notch, 0.6 s", onNotch(), 0.6, false, false, PointerPace::steady},
        {"away, 1 s", farAway(), 1, false, false, PointerPace::steady},
        {"away, 2 s", farAway(), 2, false, false, PointerPace::resting},
        {"away, 2 s, button held", farAway(), 2, true, false, PointerPace::steady},
        {"files dragged near the notch, 3 s", {756, 900}, 3, true, true, PointerPace::fast},
    };
    start();
    EXPECT_EQ(coordinator->pace(), PointerPace::steady); // the pace at start
    double x = 0;
    for (const Case& c : cases) {
        pointer.release();
        pointerAt(farAway(), 3); // settle
        if (c.buttonDown) pointer.press();
        if (c.draggingFiles) pointer.startDrag({"text/uri-list"});
        pointerAt({c.at.x + (x += 0.5), c.at.y}, c.rest);
        EXPECT_EQ(coordinator->pace(), c.pace) << c.name;
    }
}

TEST_F(NotchCoordinatorTest, PollsAtThePacePeriodAndWatchesMovesOnlyWhenSlow) {
    start();
    pointerAt(farAway(), 2); // resting
    ASSERT_EQ(coordinator->pace(), PointerPace::resting);
    EXPECT_TRUE(pointer.reportsMotion());
    pointer.reads = 0;
    time.advance(10);
    EXPECT_EQ(pointer.reads, 20);

    sleepNotifications.postWillSleep();
    EXPECT_EQ(coordinator->pace(), PointerPace::asleep);
    pointer.reads = 0;
    time.advance(10);
    EXPECT_EQ(pointer.reads, 2);

    // A move reported by the desktop polls at once and wakes the poll.
    pointer.moveTo({210, 300});
    EXPECT_EQ(coordinator->pace(), PointerPace::steady);
    EXPECT_FALSE(coordinator->isAsleep());
    EXPECT_FALSE(pointer.reportsMotion());
    pointer.reads = 0;
    time.advance(1);
    EXPECT_EQ(pointer.reads, 8);

    pointerAt(onNotch(), 0.2);
    pointer.reads = 0;
    time.advance(0.25);
    EXPECT_EQ(coordinator->pace(), PointerPace::fast);
    EXPECT_NEAR(pointer.reads, 15, 1);
}

TEST_F(NotchCoordinatorTest, SlowTimerPollsReadAheadOnlyWhileEveryMoveIsHeard) {
    start();
    pointerAt(farAway(), 2); // resting
    ASSERT_EQ(coordinator->pace(), PointerPace::resting);
    pointer.reads = pointer.readsAhead = 0;
    time.advance(5);
    EXPECT_EQ(pointer.readsAhead, 10);
    EXPECT_EQ(pointer.reads, 10);

    // A heard move polls with a fresh read, and so do the timer's polls at the quick paces.
    pointer.reads = pointer.readsAhead = 0;
    pointer.moveTo({farAway().x + 5, farAway().y});
    time.advance(1);
    EXPECT_EQ(coordinator->pace(), PointerPace::steady);
    EXPECT_EQ(pointer.readsAhead, 0);
    EXPECT_EQ(pointer.reads, 9);

    // A desktop that cannot report moves gets fresh reads at every pace.
    pointer.canReportMotion = false;
    time.advance(2);
    ASSERT_EQ(coordinator->pace(), PointerPace::resting);
    pointer.reads = pointer.readsAhead = 0;
    time.advance(5);
    EXPECT_EQ(pointer.readsAhead, 0);
    EXPECT_EQ(pointer.reads, 10);
}

TEST_F(NotchCoordinatorTest, SamePaceKeepsTheRunningTimer) {
    start();
    pointerAt(farAway(), 0); // steady, next timer poll 0.125 s from now
    time.advance(0.1);
    coordinator->pollPointer(); // still steady: the timer stays armed as it was
    pointer.reads = 0;
    time.advance(0.03);
    EXPECT_EQ(pointer.reads, 1);
}

TEST_F(NotchCoordinatorTest, SleepAndLockSlowThePollAndWakingRestoresIt) {
    start();
    pointerAt(farAway());
    session.set(false);
    EXPECT_EQ(coordinator->pace(), PointerPace::asleep);
    // While asleep the pointer standing still changes nothing.
    time.advance(20);
    EXPECT_EQ(coordinator->pace(), PointerPace::asleep);
    session.set(true);
    EXPECT_EQ(coordinator->pace(), PointerPace::steady);
    sleepNotifications.postWillSleep();
    EXPECT_TRUE(coordinator->isAsleep());
    sleepNotifications.postDidWake();
    EXPECT_FALSE(coordinator->isAsleep());
    EXPECT_EQ(coordinator->pace(), PointerPace::steady);
}

// Each panel takes clicks over its notch's interactive area and lets them through
// elsewhere, wherever the pointer is: a click that comes as the pointer lands on a shown
// notch, before any poll, reaches it.
TEST_F(NotchCoordinatorTest, EachPanelTakesClicksOverItsNotchsInteractiveAreaWrittenOnlyOnChange) {
    screens.list = {FakeScreens::builtIn(1), externalAt(2, 1512)};
    settings.setDisplayMode(DisplayMode::allDisplays);
    start();
    pointerAt(farAway());
    processPostedEvents();
    auto input = [&](std::uint32_t id) {
        return panelWindows.input.at(notch(id).panel().notchWindow());
    };
    auto area = [&](std::uint32_t id) {
        return NotchPanelFrame::toPanel(model(id).interactiveRect(), model(id).geometry())
            .toAlignedRect();
    };
    // The built-in display's notch shows; the external one shows nothing.
    EXPECT_FALSE(notch(1).panel().ignoresMouseEvents());
    EXPECT_EQ(input(1).boundingRect(), area(1));
    EXPECT_TRUE(notch(2).panel().ignoresMouseEvents());
    EXPECT_TRUE(input(2).isEmpty());

    const int writes = panelWindows.inputWrites;
    pointerAt(onNotch());
    pointerAt({onNotch().x + 1, onNotch().y});
    pointerAt(farAway());
    EXPECT_EQ(panelWindows.inputWrites, writes);

    // Opened with the pointer away (the shortcut, the setup): the open notch's area.
    model(1).open();
    processPostedEvents();
    EXPECT_GT(area(1).height(), 100);
    EXPECT_EQ(input(1).boundingRect(), area(1));
}

TEST_F(NotchCoordinatorTest, PanelHangsFromTheTopCentreOfItsDisplay) {
    screens.list = {FakeScreens::builtIn(1), externalAt(2, 1512)};
    settings.setDisplayMode(DisplayMode::allDisplays);
    start();
    // Desktop coordinates: the built-in display's top edge is y = 0; the external one,
    // 1080 high beside it, starts 98 points higher.
    EXPECT_EQ(notch(1).panel().geometry(), QRect(756 - 410, 0, 820, 460));
    EXPECT_EQ(notch(2).panel().geometry(), QRect(1512 + 960 - 410, -98, 820, 452));
    EXPECT_TRUE(notch(1).panel().isVisible());
    EXPECT_NE(notch(1).panel().notchWindow(), nullptr);
    EXPECT_EQ(panelWindows.prepared, 2);
}

TEST_F(NotchCoordinatorTest, HoveringOpensAndLeavingCloses) {
    start();
    pointerAt(onNotch(), 0.3);
    EXPECT_EQ(model().state(), State::open);
    pointerAt(farAway(), 0.3);
    EXPECT_EQ(model().state(), State::closed);
}

TEST_F(NotchCoordinatorTest, DisplayChangesAddKeepAndDropPanels) {
    start();
    ASSERT_EQ(coordinator->notches().size(), 1u);
    NotchWindowController* kept = &notch(1);
    model().open();

    screens.list.push_back(externalAt(2, 1512));
    settings.setDisplayMode(DisplayMode::allDisplays);
    processPostedEvents();
    ASSERT_EQ(coordinator->notches().size(), 2u);
    EXPECT_EQ(&notch(1), kept);
    EXPECT_EQ(model(1).state(), State::open);

    settings.setDisplayMode(DisplayMode::notchDisplay);
    processPostedEvents();
    EXPECT_EQ(coordinator->notches().size(), 1u);
    EXPECT_EQ(&notch(1), kept);

    // A new resolution keeps the notch and places its panel again.
    ScreenInfo bigger = FakeScreens::builtIn(1);
    bigger.frame = Rect(0, 0, 1800, 1169);
    screens.set({bigger});
    EXPECT_EQ(&notch(1), kept);
    EXPECT_EQ(model().geometry().screenFrame, bigger.frame);
    EXPECT_EQ(kept->panel().geometry().topLeft(), QPoint(900 - 410, 0));

    screens.set({});
    EXPECT_TRUE(coordinator->notches().empty());
    coordinator->toggleNotch(); // nothing to toggle
    pointerAt(onNotch(), 1);
}

TEST_F(NotchCoordinatorTest, HostIsThePhysicalNotchElseThePrimaryDisplay) {
    settings.setDisplayMode(DisplayMode::allDisplays);
    screens.list = {externalAt(5, 0), FakeScreens::builtIn(1, {1920, 0})};
    start();
    EXPECT_TRUE(model(1).hostsProductCard());
    EXPECT_FALSE(model(5).hostsProductCard());

    screens.set({externalAt(7, 0), externalAt(3, 1920)});
    EXPECT_TRUE(model(7).hostsProductCard());
    EXPECT_FALSE(model(3).hostsProductCard());
}

TEST_F(NotchCoordinatorTest, OutsideClicksCloseOpenNotches) {
    start();
    struct Case {
        const char* name;
        Point at;
        bool left;
        bool setup;
        State afterRelease;
    };
    const std::vector<Case> cases = {
        {"left click elsewhere closes on release", farAway(), true, false, State::closed},
        {"right click elsewhere closes", farAway(), false, false, State::closed},
        {"click inside the notch", onNotch(), true, false, State::open},
        {"notch shows the setup", farAway(), true, true, State::open},
    };
    for (const Case& c : cases) {
        if (c.setup) coordinator->setSetup(setupAt(SetupModel::Step::welcome));
        model().open();
        pointer.moveTo(c.at);
        pointer.press(c.left);
        if (c.left) {
            EXPECT_EQ(model().state(), State::open) << c.name << ": not before the release";
            pointer.release();
        }
        time.advance(0.3);
        EXPECT_EQ(model().state(), c.afterRelease) << c.name;
        if (c.setup) coordinator->endSetup();
    }
}

// A click in one of the app's own windows (a file chooser, the device picker) is no click
// elsewhere, and the pointer going over a dialog the notch opened does not leave the
// notch: what the notch shows about a send stays in sight. A frameless window of the app
// (the edge HUD) lets clicks through, and another window of it is left like any other.
TEST_F(NotchCoordinatorTest, TheAppsOwnWindowsAreNotElsewhere) {
    start();
    const struct {
        const char* name;
        Qt::WindowFlags flags;
        bool clicks;
        State after;
    } cases[] = {
        {"a click in a dialog of the app", Qt::Dialog, true, State::open},
        {"a click over a frameless window", Qt::Tool | Qt::FramelessWindowHint, true,
         State::closed},
        {"the pointer resting over a dialog", Qt::Dialog, false, State::open},
        {"the pointer resting over another window", Qt::Window, false, State::closed},
    };
    for (const auto& c : cases) {
        QWidget window(nullptr, c.flags);
        window.setGeometry(100, 600, 240, 160); // over farAway(), top-left coordinates
        window.show();
        pointerAt(onNotch(), 0.3);
        ASSERT_EQ(model().state(), State::open) << c.name;
        if (c.clicks) {
            pointer.moveTo(farAway());
            pointer.press();
            pointer.release();
            coordinator->pollPointer();
        } else {
            pointerAt(farAway(), 1.0);
        }
        EXPECT_EQ(model().state(), c.after) << c.name;
        model().close();
    }
}

// Which window is the app's own is the display server's to say, from what is really under
// the pointer: the settings window covered by another program's window, or left on another
// desktop, is not; the tray icon (a window of the app's own that the toolkit does not hold)
// is, however quickly the click comes and with either button.
TEST_F(NotchCoordinatorTest, OnlyTheWindowReallyUnderThePointerIsTheAppsOwn) {
    start();
    enum class Under { elsewhere, thatWindow, trayIcon };
    enum class Act { heldLeft, quickLeft, right, rest };
    const struct {
        const char* name;
        std::optional<Qt::WindowFlags> window; // where the toolkit has one of its windows
        Under under;
        Act act;
        State after;
    } cases[] = {
        {"a click in another program's window over the hidden settings", Qt::Window,
         Under::elsewhere, Act::heldLeft, State::closed},
        {"a click on the desktop where the settings lie on another desktop", Qt::Window,
         Under::elsewhere, Act::right, State::closed},
        {"a click in the settings window itself", Qt::Window, Under::thatWindow, Act::heldLeft,
         State::open},
        {"a right click on the tray icon", std::nullopt, Under::trayIcon, Act::right, State::open},
        {"a quick left click on the tray icon", std::nullopt, Under::trayIcon, Act::quickLeft,
         State::open},
        {"a held left click on the tray icon", std::nullopt, Under::trayIcon, Act::heldLeft,
         State::open},
        {"a quick left click elsewhere", std::nullopt, Under::elsewhere, Act::quickLeft,
         State::closed},
        {"the pointer resting over a dialog another window covers", Qt::Dialog, Under::elsewhere,
         Act::rest, State::closed},
        {"the pointer resting over the dialog itself", Qt::Dialog, Under::thatWindow, Act::rest,
         State::open},
    };
    for (const auto& c : cases) {
        std::optional<QWidget> window;
        if (c.window) {
            window.emplace(nullptr, *c.window);
            window->setGeometry(100, 600, 240, 160); // over farAway(), top-left coordinates
            window->show();
        }
        // A notch the pointer has not visited stays open while the pointer is away, so
        // only a click closes it; for the pointer resting away, it visits first.
        if (c.act == Act::rest) {
            pointerAt(onNotch(), 0.3);
        } else {
            pointerAt(farAway(), 0.3);
            model().open();
        }
        ASSERT_EQ(model().state(), State::open) << c.name;
        switch (c.under) {
        case Under::elsewhere:
            pointer.under = WindowUnderPointer{};
            break;
        case Under::thatWindow:
            pointer.under = WindowUnderPointer{.ownWindow = quintptr(window->winId()), .processes = {}};
            break;
        case Under::trayIcon:
            pointer.under = WindowUnderPointer{.ownWindow = 0x4a00002, .processes = {}};
            break;
        }
        pointer.moveTo(farAway());
        switch (c.act) {
        case Act::heldLeft:
            pointer.press();
            time.advance(0.3);
            pointer.release();
            break;
        case Act::quickLeft:
            pointer.quickClick();
            break;
        case Act::right:
            pointer.press(false);
            break;
        case Act::rest:
            break;
        }
        pointerAt(farAway(), 1.0);
        EXPECT_EQ(model().state(), c.after) << c.name;
        model().close();
        pointer.under.reset();
    }
}

// A panel that shows the app's icon from the bus opens the icon's menu after it has the
// press, most hosts after the release: a click in it closes the open notch only if no menu
// of the app opens within half a second of the release, however long either button was
// held. A click on any other program's window closes it as before: a right click at once,
// a left one at its release.
TEST_F(NotchCoordinatorTest, AClickInAPanelShowingTheIconWaitsForItsMenu) {
    constexpr std::uint32_t panelProcess = 4242;
    platform.showsAppIcon = [](std::uint32_t process) { return process == panelProcess; };
    start();
    const struct {
        const char* name;
        bool left;
        double held;                     // from the press to the release
        std::uint32_t process;           // whose window the click reaches
        std::optional<double> menuOpens; // after the release
        State atRelease;                 // just after the release, before any menu
        State after;
    } cases[] = {
        {"a left click that opens the icon's menu", true, 0.1, panelProcess, 0.1, State::open,
         State::open},
        {"a left press held a second that opens the menu", true, 1.0, panelProcess, 0.3,
         State::open, State::open},
        {"a left click beside the icon", true, 0.1, panelProcess, std::nullopt, State::open,
         State::closed},
        {"a left click in another program's window", true, 0.1, 4243, std::nullopt, State::closed,
         State::closed},
        {"a right click that opens the icon's menu", false, 0.1, panelProcess, 0.1, State::open,
         State::open},
        {"a right press held a second that opens the menu", false, 1.0, panelProcess, 0.3,
         State::open, State::open},
        {"a right click beside the icon", false, 0.1, panelProcess, std::nullopt, State::open,
         State::closed},
        {"a right click in another program's window", false, 0.1, 4243, std::nullopt,
         State::closed, State::closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pointerAt(farAway(), 0.3);
        model().open();
        pointer.under = WindowUnderPointer{0, {c.process}};
        pointer.press(c.left);
        pointerAt(farAway(), c.held);
        if (c.process == panelProcess) {
            EXPECT_EQ(model().state(), State::open) << "held";
        }
        pointer.release(c.left);
        pointerAt(farAway(), 0.05);
        EXPECT_EQ(model().state(), c.atRelease);
        if (c.menuOpens) {
            time.advance(*c.menuOpens - 0.05);
            coordinator->menuOpened();
        }
        pointerAt(farAway(), 1.0);
        EXPECT_EQ(model().state(), c.after);
        model().close();
    }
}

TEST_F(NotchCoordinatorTest, FileDragsOpenTheShelfButAPlainPressDoesNot) {
    settings.setShelfOpensOnDrag(true);
    start();
    const Point nearNotch{756, 900};
    pointerAt(nearNotch);
    pointer.press();
    pointerAt({757, 900}, 0.3);
    EXPECT_EQ(model().state(), State::closed); // the count did not change since the press

    pointer.startDrag({"text/plain"});
    pointerAt({758, 900}, 0.3);
    EXPECT_EQ(model().state(), State::closed); // text is no file

    pointer.release();
    pointerAt({759, 900});
    pointer.press();
    pointer.startDrag({"text/plain", "text/uri-list"});
    pointerAt({760, 900}, 0.1);
    EXPECT_EQ(model().state(), State::open);
    EXPECT_EQ(model().page(), NotchViewModel::Page::shelf);
    EXPECT_EQ(coordinator->pace(), PointerPace::fast);
}

// A source that names its types only to the drop target under the pointer: while the
// offer is not known the pasteboard catches it over the catch zone, and the drag's
// beginning and the named offer each poll at once (the pointer may have stopped at the
// notch between two polls).
TEST_F(NotchCoordinatorTest, AnUnnamedOfferIsCaughtOverTheCatchZoneUntilTheSourceNamesIt) {
    settings.setShelfOpensOnDrag(true);
    start();
    const auto desktop = [&](const Rect& global) {
        const double top = screens.screens().front().frame.maxY();
        return QRect(qRound(global.minX()), qRound(top - global.maxY()), qRound(global.width()),
                     qRound(global.height()));
    };
    const std::vector<QRect> catchZone{desktop(model().dragCatchZone())};
    struct Case {
        const char* name;
        bool refusedFirst; // the source gave no files when asked
        QStringList named;
        bool opens;
    };
    for (const Case& c :
         {Case{"files", false, {"text/uri-list"}, true}, Case{"text", false, {"text/plain"}, false},
          Case{"files after a refusal", true, {"text/uri-list"}, true},
          Case{"text after a refusal", true, {"text/plain"}, false}}) {
        SCOPED_TRACE(c.name);
        pointerAt(farAway(), 2.0);
        pointer.press();
        EXPECT_TRUE(pointer.catching.empty()) << "a press is no drag";
        pointer.startDragOfUnnamedOffer();
        const int reads = pointer.reads;
        ASSERT_TRUE(pointer.onDragChange) << "news of a drag polls";
        pointer.onDragChange();
        EXPECT_GT(pointer.reads, reads);
        EXPECT_EQ(pointer.catching, catchZone);
        if (c.refusedFirst) {
            // A refusal reads as no files at once: the windows in the zone take the drag
            // (a drag without files flicked onto one reaches it), until the source names
            // its offer after all.
            pointer.refuseOffer();
            EXPECT_TRUE(pointer.catching.empty());
            pointerAt(onNotch(), 0.1);
            EXPECT_TRUE(pointer.catching.empty());
            EXPECT_FALSE(model().isDraggingFiles());
        }

        pointer.current->location = onNotch(); // arrived between two polls
        pointer.nameOffer(c.named);
        EXPECT_TRUE(pointer.catching.empty()) << "the windows there take the drag again";
        EXPECT_EQ(model().state() == State::open, c.opens);
        if (c.opens) {
            EXPECT_EQ(model().page(), NotchViewModel::Page::shelf);
        }

        pointer.release();
        pointerAt(farAway(), 1.0);
        model().close();
    }

    // The left button's release ends the catch at once: the windows there take clicks.
    pointerAt(farAway(), 2.0);
    pointer.press();
    pointer.startDragOfUnnamedOffer();
    pointer.onDragChange();
    ASSERT_EQ(pointer.catching, catchZone);
    pointer.current->isLeftButtonDown = false;
    pointer.release(/*left=*/false);
    EXPECT_EQ(pointer.catching, catchZone) << "the right button's";
    pointer.release();
    EXPECT_TRUE(pointer.catching.empty());

    // Where a file drag opens nothing, nothing is caught.
    settings.setShelfOpensOnDrag(false);
    pointerAt(farAway(), 2.0);
    pointer.press();
    pointer.startDragOfUnnamedOffer();
    pointer.onDragChange();
    EXPECT_TRUE(pointer.catching.empty());
    pointer.release();
}

// The press and the drag begin while readings from before them are on their way: they find
// the button up, and the drag's count must not pass for an idle one. A poll's own reading
// may predate the count it reads; at rest the watch, or the timer reading ahead, may hand
// on several such readings when the main thread was busy.
TEST_F(NotchCoordinatorTest, AFileDragIsSeenWhateverReadingsFromBeforeItsPressComeLate) {
    settings.setShelfOpensOnDrag(true);
    enum class Late { polled, watched, readAhead };
    struct Case {
        const char* name;
        Late late;
        bool afterShelf;
    };
    const Case cases[] = {
        {"a poll's, after closing elsewhere", Late::polled, false},
        {"a poll's, after closing on the shelf", Late::polled, true},
        {"three from the watch", Late::watched, false},
        {"three read ahead by the timer", Late::readAhead, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        pointer.watchScheduler = c.late == Late::watched ? &time.scheduler : nullptr;
        start();
        if (c.afterShelf) {
            model().showShelf();
            model().close();
        }
        pointerAt(farAway(), 2.5);
        const PointerState beforePress = *pointer.current;
        pointer.current->isLeftButtonDown = true;
        pointer.startDrag({"text/uri-list"});
        if (c.late == Late::polled) {
            pointer.olderAnswer = beforePress;
            coordinator->pollPointer();
        } else {
            ASSERT_EQ(coordinator->pace(), PointerPace::resting);
            ASSERT_EQ(coordinator->isWatchingPointer(), c.late == Late::watched);
            pointer.lateReadings = {beforePress, beforePress, beforePress};
            time.advance(2.0); // the late readings, then the held button
            ASSERT_TRUE(pointer.lateReadings.empty());
        }
        pointerAt({700, 940}, 0.05); // in the catch zone, beside the notch
        pointerAt({756, 975}, 0.3);  // over the closed notch, past the hover delay
        EXPECT_EQ(model().state(), State::open);
        EXPECT_EQ(model().page(), NotchViewModel::Page::shelf);
        EXPECT_TRUE(model().isDraggingFiles());
        pointer.release();
        pointerAt(farAway(), 2.5);
        model().close();

        if (c.late == Late::readAhead) {
            // A drag no reading saw held (begun and dropped while the main thread was
            // busy) under the resting pointer: the timer's readings, each read ahead, make
            // its count idle, so a plain press and a move to the notch are no drag.
            ASSERT_EQ(coordinator->pace(), PointerPace::resting);
            pointer.startDrag({"text/uri-list"});
            time.advance(2.0);
            pointer.press();
            pointerAt({700, 940}, 0.05);
            pointerAt({756, 975}, 0.3);
            EXPECT_EQ(model().state(), State::open);
            EXPECT_FALSE(model().isDraggingFiles());
            EXPECT_NE(model().page(), NotchViewModel::Page::shelf);
            pointer.release();
        }
    }
}

TEST_F(NotchCoordinatorTest, ToggleActsOnTheNotchUnderThePointerElseThePhysicalOne) {
    screens.list = {FakeScreens::builtIn(1), externalAt(2, 1512), externalAt(3, 3432)};
    settings.setDisplayMode(DisplayMode::allDisplays);
    start();
    pointer.moveTo({2000, 500});
    coordinator->toggleNotch();
    EXPECT_EQ(model(2).state(), State::open);
    coordinator->toggleNotch();
    EXPECT_EQ(model(2).state(), State::closed);

    settings.setDisplayMode(DisplayMode::notchDisplay);
    processPostedEvents();
    coordinator->toggleNotch();
    EXPECT_EQ(model(1).state(), State::open);
}

TEST_F(NotchCoordinatorTest, SetupWaitsForANotchTakesFocusAndEndsWithAGreeting) {
    screens.list = {};
    start();
    auto setup = setupAt(SetupModel::Step::welcome);
    coordinator->setSetup(setup);
    screens.set({externalAt(4, 0), FakeScreens::builtIn(1, {1920, 0})});
    ASSERT_EQ(coordinator->notches().size(), 1u); // the notched display only
    EXPECT_EQ(model().setup(), setup);
    EXPECT_EQ(model().state(), State::open);
    EXPECT_TRUE(notch(1).panel().takesFocus());
    EXPECT_TRUE(panelWindows.focus.at(notch(1).panel().notchWindow()));
    // Any click into the setup's panel takes the keyboard back, at the press's own time.
    const auto click = [&](quint64 at) {
        QWidget* viewport = notch(1).panel().viewport();
        const QPointF inside(viewport->width() / 2.0, 10);
        QMouseEvent press(QEvent::MouseButtonPress, inside, viewport->mapToGlobal(inside),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        press.setTimestamp(at);
        QCoreApplication::sendEvent(viewport, &press);
    };
    auto& taken = panelWindows.keyboardTaken[notch(1).panel().notchWindow()];
    click(4242);
    EXPECT_EQ(taken, std::vector<unsigned long>{4242});

    coordinator->endSetup();
    click(4343);
    EXPECT_EQ(taken, std::vector<unsigned long>{4242}) << "a notch without the setup";
    EXPECT_EQ(model().setup(), nullptr);
    EXPECT_EQ(model().state(), State::closed);
    EXPECT_FALSE(notch(1).panel().takesFocus());
    time.advance(0.5);
    EXPECT_FALSE(model().showsGreeting());
    time.advance(0.2);
    EXPECT_TRUE(model().showsGreeting());
}

TEST_F(NotchCoordinatorTest, DesignChangesGreetEveryNotchButTheSetupOne) {
    screens.list = {FakeScreens::builtIn(1), externalAt(2, 1512)};
    settings.setDisplayMode(DisplayMode::allDisplays);
    start();
    coordinator->setSetup(setupAt(SetupModel::Step::welcome));
    settings.setNotchDesign(NotchDesign::island);
    processPostedEvents();
    EXPECT_FALSE(model(1).showsGreeting());
    EXPECT_TRUE(model(2).showsGreeting());
}

TEST_F(NotchCoordinatorTest, FullScreenReachesTheNotchesOfItsDisplays) {
    screens.list = {FakeScreens::builtIn(1), externalAt(2, 1512)};
    settings.setDisplayMode(DisplayMode::allDisplays);
    start();
    windows.frontmost = 4242;
    windows.windows = std::vector<WindowInfo>{{4242, 0, QRectF(1512, -98, 1920, 1080)}};
    windows.changed();
    EXPECT_FALSE(model(1).isInFullScreen());
    EXPECT_TRUE(model(2).isInFullScreen());
}

// A focused full-screen window stands above the panels: a panel goes over it while its
// notch shows, and back once the notch has had the time to fade out, unless it shows
// again meanwhile.
TEST_F(NotchCoordinatorTest, OverAFullScreenWindowThePanelStandsAboveItWhileTheNotchShows) {
    screens.list = {externalAt(2, 0)};
    start();
    const QWindow* window = notch(2).panel().notchWindow();
    const auto over = [&] { return panelWindows.overFullScreen[window]; };
    // The panel follows the model from the main loop, which turns between the steps.
    const auto pass = [&](double after) {
        for (QCoreApplication::processEvents(); after > 1e-9; after -= 0.1) {
            time.advance(std::min(after, 0.1));
            QCoreApplication::processEvents();
        }
    };
    const auto at = [&](Point p, double after) {
        pointerAt(p);
        pass(after);
    };
    const Point top{960, 1075};
    at(top, 0.3);
    ASSERT_EQ(model(2).state(), State::open);
    EXPECT_FALSE(over()) << "no full-screen window yet";
    at({200, 300}, 2);
    windows.frontmost = 4242;
    windows.windows = std::vector<WindowInfo>{{4242, 0, QRectF(0, 0, 1920, 1080)}};
    windows.changed();
    pass(0);
    ASSERT_TRUE(model(2).isInFullScreen());
    EXPECT_FALSE(over()) << "the closed notch shows nothing";

    at(top, 0.3);
    EXPECT_TRUE(over());
    at({200, 300}, 0.5);
    EXPECT_EQ(model(2).state(), State::closed);
    EXPECT_TRUE(over()) << "fading out";
    at(top, 0.3);
    at({200, 300}, NotchWindowController::overFullScreenAfterwards - 0.1);
    EXPECT_TRUE(over()) << "shown again meanwhile";
    pass(0.2);
    EXPECT_FALSE(over());

    // Leaving full screen while it shows: back too.
    at(top, 0.3);
    EXPECT_TRUE(over());
    windows.windows = std::vector<WindowInfo>{};
    windows.changed();
    pass(0);
    EXPECT_TRUE(over());
    pass(NotchWindowController::overFullScreenAfterwards);
    EXPECT_FALSE(over());
}

// Any menu of the app that opens keeps the open notch open: one the app shows, and the
// tray's as a panel shows it from the bus. The click on a tray (outside the notch) that
// opened it closes nothing, whether its press is read before or after the menu showed.
TEST_F(NotchCoordinatorTest, OpeningAMenuKeepsOpenNotchesOpen) {
    start();
    enum class Way { afterLeaving, pressThenMenu, menuThenPress, pressThenPanelMenu };
    const struct {
        const char* name;
        Way way;
    } cases[] = {{"a menu opens as the pointer leaves", Way::afterLeaving},
                 {"a click on the tray opens its menu", Way::pressThenMenu},
                 {"the press is read once the menu shows", Way::menuThenPress},
                 {"a panel shows the menu from the bus", Way::pressThenPanelMenu}};
    for (const auto& c : cases) {
        pointerAt(onNotch(), 0.3);
        ASSERT_EQ(model().state(), State::open) << c.name;
        pointer.moveTo(farAway());
        coordinator->pollPointer(); // the close is pending now
        QMenu menu;
        menu.addAction("Toggle Notch");
        if (c.way == Way::pressThenMenu || c.way == Way::pressThenPanelMenu) pointer.press();
        if (c.way == Way::pressThenPanelMenu)
            coordinator->menuOpened();
        else
            menu.popup(QPoint(200, 300));
        if (c.way == Way::menuThenPress) pointer.press();
        pointer.release();
        coordinator->pollPointer();
        time.advance(0.5);
        EXPECT_EQ(model().state(), State::open) << c.name;
        menu.hide();
        model().close();
    }
    // With the menu gone, a click elsewhere closes the notch again.
    pointerAt(onNotch(), 0.3);
    pointer.moveTo(farAway());
    pointer.press();
    pointer.release();
    coordinator->pollPointer();
    EXPECT_EQ(model().state(), State::closed);
}

TEST_F(NotchCoordinatorTest, SidewaysScrollOverTheOpenNotchTurnsOnePage) {
    start();
    QWidget* viewport = notch(1).panel().viewport();
    auto wheel = [&](Qt::ScrollPhase phase, int dx) {
        QWheelEvent event(QPointF(410, 20), QPointF(410, 20), QPoint(dx, 0), QPoint(dx * 8, 0),
                          Qt::NoButton, Qt::NoModifier, phase, true);
        QCoreApplication::sendEvent(viewport, &event);
    };
    auto gesture = [&] {
        wheel(Qt::ScrollBegin, 0);
        for (int i = 0; i < 4; ++i)
            wheel(Qt::ScrollUpdate, -20);
        wheel(Qt::ScrollEnd, 0);
        time.scheduler.runDue();
        processPostedEvents();
    };
    settings.setTimerPage(true);
    gesture(); // closed: nothing turns
    EXPECT_EQ(notch(1).swipe().state(), PageSwipe::State::idle);
    model().open();
    const NotchViewModel::Page first = model().page();
    gesture();
    EXPECT_NE(model().page(), first);
    EXPECT_EQ(model().pageMovesOnward(), true);
}

// The calendar's week is the widest page: a click on a page dot at the row's right, or a
// sideways swipe there, turns to a narrower page, which leaves the pointer beside the notch.
// The notch stays open on the new page; once the pointer has been back over it, leaving
// closes it again.
TEST_F(NotchCoordinatorTest, APageTurnedBesideTheNarrowerNewPageKeepsTheNotchOpen) {
    calendar.setMode(CalendarController::Mode::week);
    start();
    NotchPanel& panel = notch(1).panel();
    const auto narrow = [](NotchViewModel::Page page) {
        return page == NotchViewModel::Page::player || page == NotchViewModel::Page::timer ||
               page == NotchViewModel::Page::shelf;
    };

    enum class Way { dot, swipe };
    for (const Way way : {Way::dot, Way::swipe}) {
        SCOPED_TRACE(way == Way::dot ? "a page dot" : "a sideways swipe");
        pointerAt(onNotch(), 0.3);
        ASSERT_EQ(model().state(), State::open);
        model().go(NotchViewModel::Page::calendar);
        time.scheduler.runDue();
        ASSERT_EQ(model().page(), NotchViewModel::Page::calendar);
        ASSERT_EQ(model().bodySize().width, 680);
        time.advance(1);
        processPostedEvents();
        PageDots* dots = nullptr;
        for (QGraphicsItem* item : panel.scene()->items())
            if (auto* found = dynamic_cast<PageDots*>(item); found && found->isVisible())
                dots = found;
        ASSERT_NE(dots, nullptr);

        // The rightmost dot of a page as narrow as the player's.
        std::optional<PageDots::Dot> dot;
        for (const PageDots::Dot& d : dots->dots())
            if (narrow(d.page)) dot = d;
        ASSERT_TRUE(dot.has_value());
        const QPointF centre = dot->frame.center();
        // Where it lies on the desktop: the row ends 24 points inside the body's right edge.
        const Rect frame = model().hitFrame();
        const Point p{frame.maxX() - 14 /* the open flare */ - 24 - dots->width() + centre.x(),
                      frame.maxY() - model().geometry().notchSize.height / 2};
        ASSERT_TRUE(model().interactiveRect().contains(p));
        pointerAt(p, 0.1);

        if (way == Way::dot) {
            // The dot takes the press and turns on the release.
            auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
                QGraphicsSceneMouseEvent event(type);
                event.setPos(centre);
                event.setScenePos(dots->mapToScene(centre));
                event.setButton(Qt::LeftButton);
                event.setButtons(buttons);
                panel.scene()->sendEvent(dots, &event);
            };
            pointer.press();
            send(QEvent::GraphicsSceneMousePress, Qt::LeftButton);
            pointer.release();
            send(QEvent::GraphicsSceneMouseRelease, Qt::NoButton);
        } else {
            // Two fingers to the right, over the dots: back to the page before.
            const QPointF at = panel.mapFromScene(dots->mapToScene(centre));
            auto wheel = [&](Qt::ScrollPhase phase, int dx) {
                QWheelEvent event(at, panel.mapToGlobal(at.toPoint()), QPoint(dx, 0),
                                  QPoint(dx * 8, 0), Qt::NoButton, Qt::NoModifier, phase, true);
                QCoreApplication::sendEvent(panel.viewport(), &event);
            };
            wheel(Qt::ScrollBegin, 0);
            for (int i = 0; i < 4; ++i)
                wheel(Qt::ScrollUpdate, 20);
            wheel(Qt::ScrollEnd, 0);
        }
        time.scheduler.runDue();
        processPostedEvents();
        if (way == Way::dot) {
            EXPECT_EQ(model().page(), dot->page);
        }
        ASSERT_TRUE(narrow(model().page()));
        ASSERT_FALSE(model().interactiveRect().contains(p)) << "the new page is narrower";
        pointerAt(p, 0.5);
        coordinator->pollPointer();
        EXPECT_EQ(model().state(), State::open);

        pointerAt(onNotch(), 0.1);
        pointerAt(farAway(), 0.5);
        EXPECT_EQ(model().state(), State::closed);
    }
}

TEST_F(NotchCoordinatorTest, WithoutACompositorOnlyWhatIsDrawnShows) {
    panelWindows.compositing = false;
    start();
    NotchPanel& panel = notch(1).panel();
    // The outline as the notch's view draws it now, in the panel.
    auto drawn = [&] {
        QRectF outline;
        for (QGraphicsItem* item : panel.scene()->items())
            if (auto* view = dynamic_cast<NotchView*>(item->toGraphicsObject()))
                outline = view->mapRectToScene(view->presentedFrame().rect());
        return outline;
    };
    auto masksTo = [&](const QRectF& outline) {
        const QRect mask = panel.windowMask().value_or(QRegion()).boundingRect();
        // The drawn pixels: antialiased corners, and the light along the open body's edge.
        return std::abs(mask.left() - outline.left()) <= 4 &&
               std::abs(mask.right() + 1 - outline.right()) <= 4 && mask.top() == 0 &&
               std::abs(mask.bottom() + 1 - outline.bottom()) <= 6;
    };
    processPostedEvents();
    ASSERT_FALSE(drawn().isEmpty());
    EXPECT_TRUE(masksTo(drawn()));
    model().open();
    for (int frame = 0; frame < 120; ++frame) {
        time.advance(1.0 / 60);
        processPostedEvents(); // the scene reports each frame's change
    }
    EXPECT_TRUE(masksTo(drawn()));
    EXPECT_GT(panel.windowMask().value_or(QRegion()).boundingRect().height(), 100)
        << "the open body";
    // What the window system was given, and Qt's own mask left alone.
    EXPECT_EQ(panelWindows.visible[panel.notchWindow()], panel.windowMask());
    EXPECT_TRUE(panel.notchWindow()->mask().isEmpty());
}

// Where the window system takes no shape in device pixels, the window is masked through
// Qt, in points.
TEST_F(NotchCoordinatorTest, WithoutADevicePixelShapeTheWindowIsMaskedThroughQt) {
    panelWindows.compositing = false;
    panelWindows.offersVisibleRegion = false;
    start();
    processPostedEvents();
    NotchPanel& panel = notch(1).panel();
    ASSERT_TRUE(panel.windowMask());
    EXPECT_FALSE(panel.windowMask()->isEmpty());
    EXPECT_EQ(panel.notchWindow()->mask(), *panel.windowMask());
    EXPECT_EQ(panelWindows.visibleWrites, 0);
}

namespace {

// The regions a widget is asked to paint.
class PaintLog final : public QObject {
public:
    explicit PaintLog(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            region |= static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    int paints = 0;
    QRegion region;
};

// An item that counts the window's paints of it (a widget to paint on: not a rendering).
class PaintProbe final : public QGraphicsRectItem {
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* w) override {
        if (w) ++paints;
        QGraphicsRectItem::paint(painter, option, w);
    }
    int paints = 0;
};

} // namespace

// Music plays in the closed notch, no compositor: each frame draws the bars' own pixels
// straight onto the window, nothing else is drawn again (not the view, nor the panel
// beneath its viewport, nor for the mask, which stays as it is), the window holds what a
// repaint would draw, and a notch that steps aside neither paints nor ticks.
TEST_F(NotchCoordinatorTest, PlayingRepaintsOnlyTheMovingBarsAndNothingWhileHidden) {
    struct SharedClock {
        explicit SharedClock(AnimationClock& clock) { AnimationClock::setShared(&clock); }
        ~SharedClock() { AnimationClock::setShared(nullptr); }
    } shared(animations);
    screens.list = {externalAt(1, 0)}; // no housing: the notch shows only what goes on
    panelWindows.compositing = false;
    start();
    play();
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            time.advance(1.0 / 60);
            processPostedEvents();
        }
    };
    frames(120);
    NotchPanel& panel = notch(1).panel();
    AudioBarsLayerView* bars = nullptr;
    for (QGraphicsItem* item : panel.scene()->items())
        if (auto* found = dynamic_cast<AudioBarsLayerView*>(item)) bars = found;
    ASSERT_TRUE(bars && bars->isVisible()) << "the player's bars in the closed notch";
    ASSERT_EQ(bars->mode(), AudioBarsLayerView::Mode::animated);
    const QPointer<AudioBarsLayerView> shown(bars); // the notch drops its content when it hides
    // A probe drawn inside the notch, clear of the bars.
    const QRectF barsArea = bars->sceneBoundingRect();
    auto* probe = new PaintProbe(barsArea.translated(-60, 0), bars->topLevelItem());
    frames(2);
    ASSERT_GT(probe->paints, 0) << "the probe is drawn";
    const QRegion mask = panel.windowMask().value_or(QRegion());
    ASSERT_TRUE(mask.contains(barsArea.center().toPoint()));

    // The retracted side bubbles and necks have nothing to draw: they are not in the way.
    for (QGraphicsItem* item : panel.scene()->items()) {
        if (dynamic_cast<TimerBubble*>(item) || dynamic_cast<TimerBubbleNeck*>(item)) {
            EXPECT_TRUE(item->boundingRect().isEmpty()) << "a retracted bubble is repainted";
        }
    }

    probe->paints = 0;
    PaintLog log(*panel.viewport());
    PaintLog beneath(panel); // the panel's own frame, under the viewport
    const QImage before = viewportPixels(panel);
    // A frame's pixels reach the window on the frame's own turn of the main loop, not
    // after events posted for later turns.
    time.advance(1.0 / 60);
    EXPECT_FALSE(viewportPixels(panel) == before) << "the frame's pixels wait for a later turn";
    frames(60);
    EXPECT_EQ(log.paints, 0) << "the view repaints for the bars";
    EXPECT_EQ(beneath.paints, 0) << "the panel's frame is painted again beneath the bars";
    EXPECT_EQ(probe->paints, 0) << "nothing else is painted again";
    EXPECT_EQ(panel.windowMask(), mask);
    // The bars' own pixels: not the margin around them that the view adds for an item,
    // which reaches past the notch's rounded corner.
    const QImage after = viewportPixels(panel);
    const QRect barsPixels = panel.viewportTransform().mapRect(barsArea).toAlignedRect();
    int changedBeyond = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            changedBeyond += !barsPixels.contains(x, y) && after.pixel(x, y) != before.pixel(x, y);
    EXPECT_EQ(changedBeyond, 0) << "pixels beyond the bars change";
    // The window's own bars are those a repaint draws (the notch's edges, drawn over
    // what they drew before in this window without an alpha channel, are left out).
    panel.viewport()->repaint();
    EXPECT_TRUE(viewportPixels(panel).copy(barsPixels) == after.copy(barsPixels))
        << "a repaint draws other bars";

    // Theater mode: the notch fades out and stays away while the music plays.
    settings.setTheaterMode(true);
    frames(60);
    ASSERT_FALSE(model(1).isVisible());
    log.paints = 0;
    const double still = shown ? shown->presentedScale(0) : 0;
    frames(60);
    EXPECT_EQ(log.paints, 0);
    if (shown) {
        EXPECT_EQ(shown->presentedScale(0), still) << "the bars stop";
    }
    EXPECT_EQ(animations.activeCount(), 0u) << "nothing ticks";
}

TEST(NotchPanelMask, DrawnRegionIsThePixelsDrawnWithHalfCoverage) {
    // Runs that start and end at every offset within four pixels, coverage either side of
    // the threshold, rows that repeat the one above and rows with nothing drawn.
    QImage image(67, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int alphas[] = {0, 127, 128, 255, 200, 127, 0, 128};
    for (int y = 0; y < image.height(); ++y) {
        if (y == 5 || y == 6) continue; // nothing drawn
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int row = y == 8 ? 7 : y; // row 8 repeats row 7
        for (int x = 0; x < image.width(); ++x) {
            const int a = row == 9 ? 255 : alphas[(x * (row + 1) / 3 + row) % 8];
            line[x] = qRgba(0, 0, 0, a);
        }
    }
    const auto reference = [&](QRect area) {
        QRegion region;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qAlpha(image.pixel(x, y)) >= 128) region += QRect(x, y, 1, 1);
        return region;
    };
    // The same pixels (a region may list them in other rectangles).
    EXPECT_TRUE(NotchPanel::drawnRegion(image).xored(reference(image.rect())).isEmpty());
    for (const QRect area :
         {QRect(1, 0, 66, 12), QRect(3, 2, 9, 7), QRect(5, 4, 58, 8), QRect(60, 0, 40, 40)})
        EXPECT_TRUE(
            NotchPanel::drawnRegion(image, area).xored(reference(area & image.rect())).isEmpty())
            << area.x() << "," << area.y();
    // Rows that repeat the one above grow its rectangles.
    EXPECT_EQ(NotchPanel::drawnRegion(image, QRect(0, 7, 67, 2)).rectCount(),
              NotchPanel::drawnRegion(image, QRect(0, 7, 67, 1)).rectCount());
    EXPECT_EQ(NotchPanel::drawnRegion(image, QRect(0, 9, 67, 1)).rectCount(), 1);
}

TEST_F(NotchCoordinatorTest, SlowPacesWatchThePointerAndStepOnlyForNews) {
    pointer.watchScheduler = &time.scheduler;
    start();
    EXPECT_FALSE(coordinator->isWatchingPointer()); // steady: the scheduler polls
    pointerAt(farAway(), 2);
    ASSERT_EQ(coordinator->pace(), PointerPace::resting);
    ASSERT_TRUE(coordinator->isWatchingPointer());
    EXPECT_EQ(pointer.watchPeriod, pollPeriod(PointerPace::resting));
    EXPECT_TRUE(pointer.watchReadsAhead); // every move is heard meanwhile
    time.advance(0.5);
    const int delivered = pointer.watchDeliveries;
    EXPECT_EQ(delivered, 1); // the watch's first reading
    pointer.reads = pointer.readsAhead = 0;
    const int watchReads = pointer.watchReads;
    time.advance(10);
    EXPECT_EQ(pointer.watchReads - watchReads, 20);
    EXPECT_EQ(pointer.watchDeliveries, delivered); // nothing new: no step
    EXPECT_EQ(pointer.reads + pointer.readsAhead, 0);

    session.set(false); // locked: the same watch, slower
    EXPECT_EQ(pointer.watchPeriod, pollPeriod(PointerPace::asleep));
    time.advance(20);
    EXPECT_EQ(pointer.watchDeliveries, delivered + 1);

    // A move nobody reported (a warp) arrives within a period and wakes the poll, which
    // goes back to the scheduler.
    pointer.current->location = {farAway().x + 30, farAway().y};
    time.advance(5);
    EXPECT_EQ(pointer.watchDeliveries, delivered + 2);
    EXPECT_FALSE(coordinator->isAsleep());
    EXPECT_EQ(coordinator->pace(), PointerPace::steady);
    EXPECT_FALSE(coordinator->isWatchingPointer());
    EXPECT_FALSE(pointer.watchPeriod);
    pointer.reads = 0;
    time.advance(1);
    EXPECT_EQ(pointer.reads, 8);
    EXPECT_EQ(pointer.watchDeliveries, delivered + 2);

    // A desktop that cannot report moves: the watch asks afresh each time.
    pointer.canReportMotion = false;
    time.advance(2);
    ASSERT_TRUE(coordinator->isWatchingPointer());
    EXPECT_FALSE(pointer.watchReadsAhead);
}

TEST_F(NotchCoordinatorTest, OpeningTheNotchUnderTheParkedPointerReachesTheNextReading) {
    pointer.watchScheduler = &time.scheduler;
    const Point below{756, 830}; // far below the closed notch, inside the open one
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<Case> cases = {
        {"the shortcut", [this] { coordinator->toggleNotch(); }},
        {"the model by itself", [this] { model().open(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        start();
        pointerAt(below, 2);
        ASSERT_TRUE(coordinator->isWatchingPointer());
        ASSERT_FALSE(model().watchesClosely(below));
        time.advance(0.5);
        const int delivered = pointer.watchDeliveries;

        c.open();
        ASSERT_EQ(model().state(), State::open);
        ASSERT_TRUE(model().interactiveRect().contains(below));
        EXPECT_FALSE(model().pointerVisitedOpenNotch());
        time.advance(0.5);
        EXPECT_EQ(pointer.watchDeliveries, delivered + 1);
        EXPECT_FALSE(notch(1).panel().ignoresMouseEvents());
        EXPECT_TRUE(model().pointerVisitedOpenNotch());
        EXPECT_EQ(coordinator->pace(), PointerPace::steady);
    }
}

TEST_F(NotchCoordinatorTest, RestingStepRunsAgainWhenWhatItReadChanges) {
    pointer.watchScheduler = &time.scheduler;
    start();
    pointerAt(farAway(), 2.5);
    ASSERT_TRUE(coordinator->isWatchingPointer());
    int delivered = pointer.watchDeliveries;
    settings.setOpenOnHover(false); // read by every step of a closed notch
    time.advance(0.5);
    EXPECT_EQ(pointer.watchDeliveries, ++delivered);
    time.advance(5);
    EXPECT_EQ(pointer.watchDeliveries, delivered);
    settings.setOpenOnHover(true);

    // An open notch the pointer left while a prompt was being written: it closes once the
    // writing ends, within a period.
    pointerAt(onNotch(), 0.3);
    ASSERT_EQ(model().state(), State::open);
    model().setIsComposing(true);
    pointerAt(farAway(), 2);
    ASSERT_TRUE(coordinator->isWatchingPointer());
    time.advance(0.5);
    EXPECT_FALSE(model().pendingTarget());
    delivered = pointer.watchDeliveries;
    model().setIsComposing(false);
    time.advance(0.5);
    EXPECT_EQ(pointer.watchDeliveries, delivered + 1);
    EXPECT_EQ(model().pendingTarget(), State::closed);
    time.advance(settings.closeDelay() + 0.5);
    EXPECT_EQ(model().state(), State::closed);
}
