/*
 * Checks which pages the notch offers, which one it opens on, and how moving between them behaves.
 * A page can be set at once with setPage(), aimed at before opening, or reached through go() and
 * turnPage(), which leave the change to the scheduler, so those tests call runDue() before reading
 * the new page. Closing forgets a chosen page, and the next opening picks one again from what is
 * playing, running or waiting.
 */
#include "NotchViewModelFixture.h"

using namespace velmora;
using namespace velmora::test;
using State = NotchViewModel::State;
using Page = NotchViewModel::Page;
using Side = NotchViewModel::SideActivity;

namespace {

class NotchPageTest : public NotchViewModelTest {};

} // namespace

TEST_F(NotchPageTest, EnabledPagesFollowTheOrderAndSwitches) {
    NotchViewModel& m = model();
    EXPECT_EQ(m.pages(), (std::vector{Page::player, Page::calendar, Page::timer, Page::shelf}))
        << "no agent connected and no recent session";
    // The agents page appears only once an agent is at work, and it then takes its place in the
    // set order rather than the end.
    settings.setPageOrder({Page::shelf, Page::agents, Page::timer, Page::calendar, Page::player});
    settings.setTimerPage(false);
    agentWorks("claude a", 1);
    EXPECT_EQ(m.pages(), (std::vector{Page::shelf, Page::agents, Page::calendar, Page::player}));

    settings.setCalendarPage(false);
    m.aim(Page::calendar);
    EXPECT_EQ(m.page(), Page::shelf) << "a disabled page aims at the first enabled one";
    EXPECT_TRUE(m.pageChosen());
    m.open();
    EXPECT_EQ(m.page(), Page::shelf) << "opening keeps the aimed page";
    m.close();
    EXPECT_FALSE(m.pageChosen());
}

TEST_F(NotchPageTest, ActivePageRules) {
    NotchViewModel& m = model();
    // Closing first drops the page chosen before, so the opening has to decide anew.
    const auto opensOn = [&] {
        m.close();
        m.open();
        return m.page();
    };
    EXPECT_EQ(opensOn(), Page::player);
    // The conditions pile up from here on without being cleared, so every later line shows the new
    // one outranking all those before it.
    timer.start(25);
    EXPECT_EQ(opensOn(), Page::timer) << "timer running, nothing playing";
    play();
    EXPECT_EQ(opensOn(), Page::player);
    shelve(1);
    shelf.setIsAwaited(true);
    EXPECT_EQ(opensOn(), Page::shelf);
    agentWaits("claude a");
    EXPECT_EQ(opensOn(), Page::agents);
    meetingAhead();
    EXPECT_EQ(opensOn(), Page::calendar);
    timer.cancel();
}

TEST_F(NotchPageTest, GoChangesThePageOnTheNextTurnAfterItsDirection) {
    NotchViewModel& m = model();
    m.setPage(Page::timer);
    // Emptied so that the counts below cover only the calls to go().
    haptics.played.clear();
    m.go(Page::calendar);
    // The direction is known before the page changes. The calendar comes before the timer in the
    // order, hence not onward.
    EXPECT_FALSE(m.pageMovesOnward());
    EXPECT_EQ(m.page(), Page::timer) << "not yet";
    EXPECT_EQ(haptics.played.size(), 1u);
    time.scheduler.runDue();
    EXPECT_EQ(m.page(), Page::calendar);
    m.go(Page::calendar);
    EXPECT_EQ(haptics.played.size(), 1u) << "the page already shown: not even the haptic";

    shelf.setIsAwaited(true);
    m.go(Page::shelf);
    EXPECT_TRUE(shelf.isAwaited());
    time.scheduler.runDue();
    m.go(Page::player);
    // Checked before runDue(): the wait ends with the call itself, not with the page change.
    EXPECT_FALSE(shelf.isAwaited()) << "visiting another page ends the wait";
    time.scheduler.runDue();

    m.go(Page::timer);
    destroyModel();
    time.scheduler.runDue(); // the pending change finds the model gone
}

TEST_F(NotchPageTest, TurningAndEdgeBumps) {
    NotchViewModel& m = model();
    // The player is the first page, so there is nothing before it: the turn is answered with a
    // bump and the page stays.
    m.turnPage(-1);
    EXPECT_EQ(m.pageEdgeDirection(), -1);
    EXPECT_EQ(m.pageEdgeBump(), 1);
    EXPECT_EQ(m.page(), Page::player);

    // The outputs page is not among the listed pages. It counts as the player, so a turn onward
    // from it lands on the calendar.
    m.setPage(Page::outputs);
    EXPECT_EQ(m.pageForDots(), Page::player);
    m.turnPage(1);
    time.scheduler.runDue();
    EXPECT_EQ(m.page(), Page::calendar);

    m.setPage(Page::shelf);
    m.turnPage(1);
    EXPECT_EQ(m.pageEdgeDirection(), 1);
    // The bump is a running count over both ends; the successful turn in between did not add to
    // it.
    EXPECT_EQ(m.pageEdgeBump(), 2);
}

TEST_F(NotchPageTest, ShowShelfOpensOnTheShelfAndBubblesAimTheirPage) {
    NotchViewModel& m = model();
    m.open();
    m.showShelf();
    EXPECT_EQ(m.page(), Page::shelf);
    m.close();
    m.showShelf();
    EXPECT_EQ(m.state(), State::open);
    // Opening this way counts as a visit, so moving the pointer away can close the notch again.
    EXPECT_TRUE(m.pointerVisitedOpenNotch());
    m.close();

    play();
    timer.start(45);
    meetingAhead();
    ASSERT_EQ(m.bubbleActivities(), (std::vector{Side::timer, Side::meeting}));
    // Rectangles and activities share their index, so the first rectangle belongs to the timer.
    const Rect timerBubble = m.bubbleRects()[0];
    m.pointerMoved({timerBubble.midX(), timerBubble.midY()}, false, false);
    time.advance(0.12);
    EXPECT_EQ(m.state(), State::open);
    EXPECT_EQ(m.page(), Page::timer);
    m.close();

    // This point is on the body and not on a bubble, and the close above has already dropped the
    // timer page.
    m.pointerMoved({756, 970}, false, false);
    time.advance(0.12);
    EXPECT_EQ(m.page(), Page::player) << "the body opens on the notch's own page";
    m.close();

    m.open(Side::meeting);
    EXPECT_EQ(m.page(), Page::calendar) << "an upcoming meeting cannot be joined";
    EXPECT_TRUE(opener.opened.isEmpty());
    timer.cancel();
}

TEST_F(NotchPageTest, TheaterToggleAndSilencingTheAlarm) {
    NotchViewModel& m = model();
    m.toggleTheaterMode();
    EXPECT_TRUE(settings.theaterMode());
    EXPECT_EQ(activities.current.peek(), TransientActivity::theater(true));
    activities.show(TransientActivity::volume(0.4f, false));
    m.silenceTimerAlarm();
    // Only the finished timer's activity is cleared by silencing; whatever else is showing is left
    // alone.
    EXPECT_TRUE(activities.current.peek()) << "a volume activity stays";
    activities.show(TransientActivity::timerFinished());
    m.silenceTimerAlarm();
    EXPECT_FALSE(activities.current.peek());
}
