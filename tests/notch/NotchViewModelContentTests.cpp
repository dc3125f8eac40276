/*
 * Checks what the notch view model shows while closed, which activities it filters out, and when
 * it opens, joins a meeting or steps aside. Tests change the services through the fixture's
 * helpers or setters, then read the answer from the model, which takes its content from those same
 * services. Pointer tests also move a manual clock, since opening on hover takes time to fall due.
 * Model, settings and services are shared by all steps of one test, so a later check often rests
 * on state left by an earlier one.
 */
#include "NotchViewModelFixture.h"

using namespace velmora;
using namespace velmora::test;
using State = NotchViewModel::State;
using Page = NotchViewModel::Page;
using Side = NotchViewModel::SideActivity;

namespace {

class NotchContentTest : public NotchViewModelTest {
protected:
    // What holds the closed notch, by the precedence of closed content.
    QString holder(const NotchViewModel& m) const {
        // Several of these can be true at once, so the order of the tests is the precedence
        // itself: the first match names the holder. With music, a timer and working agents
        // together the answer is "live". Moving a line changes what the table below proves.
        if (m.showsGreeting()) return "greeting";
        if (m.closedActivity()) return "activity";
        if (m.showsLiveActivity()) return "live";
        if (m.showsTimer()) return "timer";
        if (m.showsMeeting()) return "meeting";
        if (!m.workingAgents().isEmpty()) return "agents";
        if (m.showsShelfHint()) return "shelf";
        return "bare";
    }
};

} // namespace

TEST_F(NotchContentTest, ClosedContentPrecedenceAndSideActivities) {
    NotchViewModel& m = model();
    struct Step {
        std::function<void()> change;
        QString holder;
        std::vector<Side> sides;
        Page ownPage;
    };
    // The steps build on each other and nothing is undone between them. Each step from "agents" to
    // "live" adds a source that outranks the last holder, which then moves to the front of the
    // side list: starting the timer over a meeting gives meeting, agents, shelf. The rows can't be
    // reordered or run alone.
    const std::vector<Step> steps = {
        {[] {}, "bare", {}, Page::player},
        {[&] { shelve(2); }, "shelf", {}, Page::player},
        {[&] { agentWorks("claude a", 30); }, "agents", {Side::shelf}, Page::agents},
        {[&] { meetingAhead(); }, "meeting", {Side::agents, Side::shelf}, Page::calendar},
        {[&] { timer.start(45); },
         "timer",
         {Side::meeting, Side::agents, Side::shelf},
         Page::timer},
        {[&] { play(); },
         "live",
         {Side::timer, Side::meeting, Side::agents, Side::shelf},
         Page::player},
        {[&] { activities.show(TransientActivity::silent(true)); }, "activity", {}, Page::player},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(holder(m), step.holder);
        EXPECT_EQ(m.sideActivities(), step.sides) << step.holder.toStdString();
        EXPECT_EQ(m.notchOwnPage(), step.ownPage) << step.holder.toStdString();
    }
    // Hiding the transient activity hands the notch back to the music, with four side activities
    // waiting. Just the first two, timer and meeting, get bubbles, so index 0 is the timer, while
    // 2 and -1 are out of range and give no content.
    activities.hide();
    EXPECT_EQ(m.bubbleActivities(), (std::vector{Side::timer, Side::meeting}));
    EXPECT_EQ(m.bubbleContent(0),
              NotchViewModel::BubbleContent{NotchViewModel::BubbleContent::Timer{&timer}});
    EXPECT_FALSE(m.bubbleContent(2));
    EXPECT_FALSE(m.bubbleContent(-1));

    // The music, timer, meeting, agents and shelf files are all still there, yet a greeting clears
    // the side list just as the transient activity did.
    m.greet();
    EXPECT_TRUE(m.sideActivities().empty());
    EXPECT_EQ(m.bodySize(), (Size{258, 126}));
    timer.cancel();
}

TEST_F(NotchContentTest, AgentsMoveToABubbleWhenMusicStarts) {
    NotchViewModel& m = model();
    agentWorks("claude a", 30);
    EXPECT_TRUE(m.sideActivities().empty());
    EXPECT_EQ(m.bodySize(), (Size{306, 32}));
    // Music outranks the agents, so the same session that held the closed notch a moment ago
    // becomes its one side activity.
    play();
    EXPECT_EQ(m.sideActivities(), std::vector{Side::agents});
    EXPECT_EQ(m.bubbleSizes()[0].width, 80);
    // A second working session shares the existing agents bubble and widens it from 80 to 90.
    agentWorks("codex b", 5);
    EXPECT_EQ(m.bubbleSizes()[0].width, 90);
}

TEST_F(NotchContentTest, ActivityFilters) {
    NotchViewModel& m = model();
    struct Case {
        const char* name;
        TransientActivity activity;
        // True when the activity still reaches the closed notch with theater mode on.
        bool inTheater;
    };
    AgentActivity needsInput;
    // The needs-input case is an AgentActivity left at its defaults; this one differs from it in
    // state alone.
    AgentActivity done;
    done.state = AgentActivity::Done{};
    const std::vector<Case> cases = {
        {"volume", TransientActivity::volume(0.3f, false), true},
        {"power", TransientActivity::power(80, PowerState{PowerState::OnBattery{}}), false},
        {"device", TransientActivity::deviceConnected("Buds", "headphones", std::nullopt), false},
        {"agent needs input", TransientActivity::agent(needsInput), true},
        {"agent done", TransientActivity::agent(done), false},
    };
    settings.setTheaterMode(true);
    for (const Case& c : cases) {
        activities.show(c.activity);
        EXPECT_EQ(m.closedActivity().has_value(), c.inTheater) << c.name;
    }
    // Theater mode goes off first, so that the full-screen space is the one thing left that can
    // hold back the power activity.
    settings.setTheaterMode(false);
    settings.setFullScreenBehavior(FullScreenBehavior::menuBar);
    m.setIsInFullScreen(true);
    activities.show(TransientActivity::power(80, PowerState{PowerState::OnBattery{}}));
    EXPECT_FALSE(m.closedActivity()) << "the same filter over a full-screen space";
    m.setIsInFullScreen(false);

    settings.setHudPlacement(HUDPlacement::leftEdge);
    activities.show(TransientActivity::volume(0.3f, false));
    EXPECT_FALSE(m.closedActivity()) << "the edge HUD shows it";
    // The edge placement takes away the volume activity but not this one, which shows that it
    // redirects by kind and doesn't silence the closed notch.
    activities.show(TransientActivity::power(80, PowerState{PowerState::OnBattery{}}));
    EXPECT_TRUE(m.closedActivity());

    activities.show(TransientActivity::timerFinished());
    EXPECT_FALSE(m.closedActivity()) << "the timer is idle, not finished";
}

TEST_F(NotchContentTest, JoinZoneIsTheRightEndOfTheBodyOnly) {
    NotchViewModel& m = model();
    meetingAhead();
    // meetingAhead() puts the start 120 seconds ahead, so this lands exactly on it.
    time.advance(120); // the meeting has started
    meetings.update(time.clock.now());
    ASSERT_TRUE(m.showsMeeting());
    ASSERT_TRUE(m.meetingIsJoinable());
    // The pointer positions below are worked out from this size, so the test stops here if it
    // differs. Half of 306 is 153, and the hit frame reaches 6 further, to 159. The display is
    // 1512 wide, which puts midX at 756.
    ASSERT_EQ(m.bodySize(), (Size{306, 32}));
    // Hit frame right edge at midX + 159; the zone starts 159 - 6 - 58 = 95 right of midX.
    m.pointerMoved({756 + 96, 970}, false, false);
    // Longer than the 0.12 seconds that open the notch below, so staying closed is due to the zone
    // and not to an unfinished delay.
    time.advance(0.2);
    EXPECT_EQ(m.state(), State::closed) << "over the Join button";
    // Two points to the left, 94 against the line at 95, and hovering opens the notch again.
    m.pointerMoved({756 + 94, 970}, false, false);
    time.advance(0.12);
    EXPECT_EQ(m.state(), State::open);
    m.close();

    // Far below the notch, right of the line, the pointer is not heading for Join: it
    // must not cancel a pending open either.
    m.pointerMoved({756, 970}, false, false);
    // Too short for the open to fire, so it is still pending when the pointer leaves.
    time.advance(0.05);
    m.pointerMoved({756 + 100, 500}, false, false);
    EXPECT_EQ(m.pendingTarget(), std::nullopt) << "left the hover area";
    // The body is 32 high under a top edge of 982, so it ends at 950 and this point lies just
    // beneath it. Its x is past the line at 95, but the zone doesn't reach down here, so the notch
    // opens.
    m.pointerMoved({756 + 100, 949}, false, false); // in the hover area, below the frame
    time.advance(0.12);
    EXPECT_EQ(m.state(), State::open);
}

TEST_F(NotchContentTest, JoinAndDismissTakeAMeetingActivityOffAtOnce) {
    NotchViewModel& m = model();
    meetingAhead();
    // A copy, because a successful join or dismiss leaves m.meeting() empty while the meeting is
    // still needed as an argument.
    const Meeting meeting = *m.meeting();
    activities.show(TransientActivity::volume(0.3f, false));
    m.join(meeting);
    EXPECT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(activities.current.peek()) << "a volume activity stays";

    meetingAhead();
    activities.show(TransientActivity::meeting(meeting));
    m.dismiss(meeting);
    EXPECT_FALSE(activities.current.peek());
    EXPECT_FALSE(m.meeting());
}

TEST_F(NotchContentTest, AJoinThatNothingOpensKeepsTheMeetingCard) {
    NotchViewModel& m = model();
    meetingAhead();
    const Meeting meeting = *m.meeting();
    activities.show(TransientActivity::meeting(meeting));
    opener.opens = false;
    // A failed join changes neither the card nor the alert, which is what lets the second attempt
    // below succeed with the same meeting.
    EXPECT_FALSE(m.join(meeting));
    EXPECT_TRUE(activities.current.peek()) << "the card stays to say so";
    EXPECT_TRUE(m.meeting()) << "still alerted for";
    opener.opens = true;
    EXPECT_TRUE(m.join(meeting));
    EXPECT_FALSE(activities.current.peek());
}

// From the closed notch's meeting row or the open notch's badge, which have no room to say
// it, a Join that nothing opens is said by a notice in the meeting's place.
TEST_F(NotchContentTest, AJoinThatNothingOpensFromTheRowIsSaidInTheNotch) {
    NotchViewModel& m = model();
    meetingAhead();
    const Meeting meeting = *m.meeting();
    opener.opens = false;
    m.joinOrSay(meeting);
    ASSERT_TRUE(activities.current.peek());
    const auto* notice = activities.current.peek()->as<TransientActivity::Notice>();
    // The notice is dereferenced next, so an activity of another kind must end the test here.
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title, "Nothing can open this link");
    EXPECT_EQ(notice->detail, meeting.title);
    EXPECT_TRUE(m.meeting()) << "still alerted for";
    opener.opens = true;
    // Clears the first notice, so that an empty activity after the second call proves that a
    // successful join says nothing.
    activities.hide();
    m.joinOrSay(meeting);
    EXPECT_FALSE(activities.current.peek());
    EXPECT_FALSE(m.meeting()) << "joined";
}

TEST_F(NotchContentTest, StepsAsideAndReveal) {
    NotchViewModel& m = model(externalDisplay()); // frame x 1512…3432, top 1080
    settings.setFullScreenBehavior(FullScreenBehavior::menuBar);
    play();
    m.setIsInFullScreen(true);
    EXPECT_TRUE(m.stepsAside());
    EXPECT_FALSE(m.showsLiveActivity());
    const double midX = 1512 + 960;
    m.pointerMoved({midX, 1080}, false, false); // the top edge lies in the reveal strip
    EXPECT_TRUE(m.isRevealed());
    EXPECT_FALSE(m.stepsAside());
    // The notch is 24 high and the margin below it another 24, so y = 1032 still counts as near.
    // The next move, to 900, is well outside.
    m.pointerMoved({midX, 1080 - 24 - 24}, false, false);
    EXPECT_TRUE(m.isRevealed()) << "within 24 points";
    m.pointerMoved({midX, 900}, false, false);
    EXPECT_FALSE(m.isRevealed());

    // Reveals it once more, so the check after leaving full screen has something to hide.
    m.pointerMoved({midX, 1080}, false, false);
    m.setIsInFullScreen(false);
    EXPECT_FALSE(m.isRevealed()) << "leaving the full-screen space hides it again";

    // This replaces the fixture's one model and destroys the external one, so `m` must not be used
    // from here on. The full-screen flag is set again because it belongs to the model, while
    // settings carry over.
    NotchViewModel& notched = model();
    settings.setFullScreenBehavior(FullScreenBehavior::menuBar);
    notched.setIsInFullScreen(true);
    EXPECT_FALSE(notched.stepsAside()) << "a housing never steps aside for the menu bar";
    settings.setFullScreenBehavior(FullScreenBehavior::hide);
    EXPECT_TRUE(notched.stepsAside());
    // Rules out the hide setting as the reason for stepping aside, which leaves theater mode to
    // account for it.
    settings.setFullScreenBehavior(FullScreenBehavior::show);
    settings.setTheaterMode(true);
    EXPECT_TRUE(notched.stepsAside());
    notched.open();
    EXPECT_FALSE(notched.stepsAside()) << "theater mode leaves the open notch";
}
