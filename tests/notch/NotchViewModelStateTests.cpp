/*
 * Drives the notch's opening and closing through pointer polls and a fake clock. pointerMoved()
 * takes the position, whether files are being dragged and whether the button is down; resting on
 * the notch starts a hover delay of 0.12, and leaving after a visit starts a close delay of 0.09.
 * The tests step the clock to just before and exactly onto such limits. Composing, a waiting
 * AirDrop and a hosted setup each hold the notch open, while full screen can close it.
 */
#include "NotchViewModelFixture.h"

using namespace velmora;
using namespace velmora::test;
using State = NotchViewModel::State;
using Page = NotchViewModel::Page;

namespace {

// Inside the closed hit frame, which spans x 655 to 857 and y 950 to 982.
const Point onNotch{756, 970};
// Outside the hover area, the open body and the drag catch zone alike.
const Point farAway{100, 100};

class NotchPointerTest : public NotchViewModelTest {};

} // namespace

TEST_F(NotchPointerTest, RestingOnTheNotchOpensAfterTheHoverDelayFromTheFirstPoll) {
    NotchViewModel& m = model();
    m.pointerMoved(onNotch, false, false);
    time.advance(0.06);
    m.pointerMoved(onNotch, false, false); // a later poll does not restart the wait
    // 0.06 + 0.059 = 0.119 since the first poll, just short of the delay. Had the second poll
    // restarted the wait, the notch would open only at 0.18.
    time.advance(0.059);
    EXPECT_EQ(m.state(), State::closed);
    time.advance(0.001);
    EXPECT_EQ(m.state(), State::open);
    EXPECT_TRUE(m.pointerVisitedOpenNotch());
    EXPECT_EQ(haptics.played.size(), 1u);

    settings.setHapticFeedback(false);
    m.close();
    m.open();
    EXPECT_EQ(haptics.played.size(), 1u) << "no haptic with the setting off";
}

TEST_F(NotchPointerTest, PassingOverTheNotchOrHoverOffLeavesItClosed) {
    NotchViewModel& m = model();
    m.pointerMoved(onNotch, false, false);
    // Still under the 0.12 delay, so leaving has to cancel the pending opening; otherwise it would
    // fire during the long step that follows.
    time.advance(0.1);
    m.pointerMoved(farAway, false, false);
    time.advance(1);
    EXPECT_EQ(m.state(), State::closed);

    settings.setOpenOnHover(false);
    m.pointerMoved(onNotch, false, false);
    time.advance(1);
    EXPECT_EQ(m.state(), State::closed);
}

TEST_F(NotchPointerTest, LeavingAfterAVisitClosesAfterTheCloseDelayAndComingBackCancels) {
    NotchViewModel& m = model();
    // open() does not count as a visit by the pointer, and without a visit leaving starts no
    // close.
    m.open();
    m.pointerMoved(farAway, false, false);
    time.advance(1);
    EXPECT_EQ(m.state(), State::open) << "never visited: an opening by click stays";

    m.pointerMoved({756, 900}, false, false); // inside the open body
    m.pointerMoved(farAway, false, false);
    // Short of the 0.09 close delay, so the close is still pending when the pointer returns.
    time.advance(0.05);
    m.pointerMoved({756, 900}, false, false);
    time.advance(1);
    EXPECT_EQ(m.state(), State::open) << "coming back cancels the close";

    m.pointerMoved(farAway, false, false);
    // The delay counts anew from this last departure: 0.089 is too early and 0.001 more reaches
    // it.
    time.advance(0.089);
    EXPECT_EQ(m.state(), State::open);
    time.advance(0.001);
    EXPECT_EQ(m.state(), State::closed);
}

TEST_F(NotchPointerTest, TheButtonHeldOutsideNeverClosesAndTheReleaseSchedulesTheClose) {
    NotchViewModel& m = model();
    m.open();
    m.pointerMoved({756, 900}, false, false);
    m.pointerMoved(farAway, false, true);
    time.advance(1);
    EXPECT_EQ(m.state(), State::open);
    // The pointer has not moved; the released button alone makes this poll start the close delay.
    m.pointerMoved(farAway, false, false);
    time.advance(0.09);
    EXPECT_EQ(m.state(), State::closed);
}

TEST_F(NotchPointerTest, AClickElsewhereClosesOnReleaseUnlessItStartsAFileDrag) {
    NotchViewModel& m = model();
    m.open();
    m.setClosesOnRelease(true);
    m.pointerMoved(farAway, false, true);
    EXPECT_EQ(m.state(), State::open) << "still pressed";
    m.pointerMoved(farAway, false, false);
    // No time has passed and the pointer never visited: a close on release needs neither the delay
    // nor a visit.
    EXPECT_EQ(m.state(), State::closed);
    EXPECT_FALSE(m.closesOnRelease());

    m.open();
    m.setClosesOnRelease(true);
    // Dragging files withdraws the request to close, so the release after it leaves the notch
    // open.
    m.pointerMoved(farAway, true, true);
    m.pointerMoved(farAway, true, false);
    EXPECT_EQ(m.state(), State::open);
    EXPECT_FALSE(m.closesOnRelease());
}

TEST_F(NotchPointerTest, DraggingFilesToTheNotchOpensTheShelfAndCountsAsAVisit) {
    NotchViewModel& m = model();
    m.pointerMoved({500, 800}, true, true); // in the drag catch zone, outside the hover area
    EXPECT_TRUE(m.isDraggingFiles());
    // Opened without stepping the clock: a drag skips the hover delay.
    EXPECT_EQ(m.state(), State::open);
    EXPECT_EQ(m.page(), Page::shelf);
    // No poll inside the open body came before this one, so the close that follows shows that the
    // drag itself was the visit.
    m.pointerMoved(farAway, false, false);
    time.advance(0.09);
    EXPECT_EQ(m.state(), State::closed);

    settings.setShelfOpensOnDrag(false);
    m.pointerMoved({500, 800}, true, true);
    EXPECT_EQ(m.state(), State::closed);
}

TEST_F(NotchPointerTest, ComposingKeepsItOpen) {
    NotchViewModel& m = model();
    // Waits well past the close delay, so a notch still open afterwards is being held and is not
    // merely late.
    const auto leaveAfterVisit = [&] {
        m.pointerMoved({756, 900}, false, false);
        m.pointerMoved(farAway, false, false);
        time.advance(1);
    };
    m.open();
    m.setIsComposing(true);
    leaveAfterVisit();
    EXPECT_EQ(m.state(), State::open);
    m.setIsComposing(false);
    leaveAfterVisit();
    EXPECT_EQ(m.state(), State::closed);
}

TEST_F(NotchPointerTest, AWaitingAirDropKeepsItOpenThenFlashesSent) {
    NotchViewModel& m = model();
    m.open();
    m.pointerMoved({756, 900}, false, false);
    // The provider points at a real file on disk, since sending makes a copy of it.
    QFile file(shelfFiles.filePath("a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ItemProvider provider;
    provider.fileURL = QUrl::fromLocalFile(file.fileName());
    m.sendToAirDrop({provider});
    EXPECT_EQ(m.airDropStatus(), NotchViewModel::AirDropStatus::waiting);
    m.pointerMoved(farAway, false, false);
    // The pointer has visited and left, so without the pending send the notch would have closed
    // after 0.09.
    time.advance(1);
    EXPECT_EQ(m.state(), State::open) << "the send waits";

    // The copy for sending is made on a worker thread.
    ASSERT_TRUE(test::waitUntil([&] { return !sharing->made.empty(); }, 20000));
    ASSERT_EQ(sharing->made.size(), 1u);
    appWindows->showPicker();
    time.advance(0.5);
    sharing->made.back()->onDidShare();
    appWindows->hidePicker();
    time.advance(0.5);
    EXPECT_EQ(m.airDropsWaiting(), 0);
    EXPECT_EQ(m.airDropStatus(), NotchViewModel::AirDropStatus::sent);
    // The sent mark is still there at 1.79 and gone at 1.80, counted from the end of the half
    // second above.
    time.advance(1.79);
    EXPECT_EQ(m.airDropStatus(), NotchViewModel::AirDropStatus::sent);
    time.advance(0.01);
    EXPECT_EQ(m.airDropStatus(), std::nullopt);

    m.pointerMoved({756, 900}, false, false);
    m.pointerMoved(farAway, false, false);
    time.advance(0.09);
    EXPECT_EQ(m.state(), State::closed) << "nothing holds it any more";
}

TEST_F(NotchPointerTest, AHostedSetupKeepsTheNotchOpenOnItsPage) {
    NotchViewModel& m = model();
    m.beginSetup(setupAt(SetupModel::Step::access));
    EXPECT_EQ(m.state(), State::open);
    EXPECT_EQ(m.page(), Page::setup);
    EXPECT_EQ(m.bodySize(), (Size{520, 32 + 320}));
    // Without the headphones' activity the access step has a card fewer, and the page is
    // that card's room shorter.
    settings.setDeviceActivity(false);
    // 32 + 320 - 52 = 300, so the body now reaches down to 982 - 300 = 682, and the point at y 700
    // used below is still inside.
    EXPECT_EQ(m.bodySize(), (Size{520, 32 + 320 - 52}));
    m.close();
    EXPECT_EQ(m.state(), State::open);
    EXPECT_TRUE(m.pageChosen()) << "the refused close keeps the chosen page";
    m.pointerMoved({756, 700}, false, false);
    m.pointerMoved(farAway, false, false);
    time.advance(1);
    EXPECT_EQ(m.state(), State::open);
    // Turning is refused as well: even after the scheduler has run, the setup page stays.
    m.turnPage(1);
    time.scheduler.runDue();
    EXPECT_EQ(m.page(), Page::setup);

    // Taking the setup away does not close the notch by itself; it only lets the next close()
    // through.
    m.setSetup(nullptr);
    m.close();
    EXPECT_EQ(m.state(), State::closed);
}

TEST_F(NotchPointerTest, TwoGreetingsTwoSecondsApartLastSixPointTwoSeconds) {
    NotchViewModel& m = model();
    m.greet();
    time.advance(2);
    m.greet();
    // A greeting lasts 4.2 and the second call starts it over: 2 + 4.2 = 6.2 in all. The end
    // planned by the first call, at 4.2, must not cut the second one short.
    time.advance(4.19);
    EXPECT_TRUE(m.showsGreeting());
    time.advance(0.01);
    EXPECT_FALSE(m.showsGreeting());

    m.greet();
    destroyModel();
    // Long enough to pass the 4.2 at which the pending end falls due.
    time.advance(5); // the greeting's end finds the model gone
}

TEST_F(NotchPointerTest, EnteringAFullScreenSpaceClosesAndCutsTheGreetingUnlessShown) {
    NotchViewModel& m = model();
    m.open();
    m.setIsInFullScreen(true); // behaviour `show`
    EXPECT_EQ(m.state(), State::open);
    m.setIsInFullScreen(false);
    settings.setFullScreenBehavior(FullScreenBehavior::hide);
    m.greet();
    // The notch is still open from the start of the test, so this one step has to close it and end
    // the greeting together.
    m.setIsInFullScreen(true);
    EXPECT_EQ(m.state(), State::closed);
    EXPECT_FALSE(m.showsGreeting());
    EXPECT_TRUE(m.stepsAside());
    m.greet();
    EXPECT_FALSE(m.showsGreeting()) << "no greeting while the notch steps aside";
}
