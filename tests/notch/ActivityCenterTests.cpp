/*
 * Checks the center that holds at most one short-lived activity in `current` and clears it when
 * its display time is up. show() replaces the activity and starts its time afresh, update() and
 * updateDevice() change the content but leave the pending hide alone, and hide() clears both. Time
 * moves only through the manual scheduler, so the tests can look just before and exactly at a
 * deadline. Several tests also count observer notifications, since a view should hear of real
 * changes only.
 */
#include "activity/ActivityCenter.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using velmora::test::ManualScheduler;
using TA = TransientActivity;

namespace {

AgentActivity agentActivity(AgentActivity::State state) {
    return {CodingAgent::codex, QStringLiteral("app"), std::move(state)};
}

// Gives an equal value on each call, so two separately built meetings can be compared.
Meeting standup() {
    return {"e1",
            "Standup",
            QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC),
            QDateTime(QDate(2026, 12, 14), QTime(9, 15), Qt::UTC),
            QColor(Qt::blue),
            QUrl("https://zoom.us/j/1")};
}

TA headphones(const QString& name, std::optional<HeadphoneBattery> battery = std::nullopt) {
    return TA::deviceConnected(name, "airpodspro", battery);
}

struct CenterTest : ::testing::Test {
    // Declared before the center, which is built with it, so it is constructed first and destroyed
    // last.
    ManualScheduler scheduler;
    ActivityCenter center{scheduler};

    // Counts the notifications that one observer of `current` gets from now on.
    int observedChanges(const std::function<void()>& action) {
        int changes = 0;
        auto token = withObservationTracking([&] { center.current.get(); }, [&] { ++changes; });
        action();
        // The callback refers to the local counter, so the observation must end before this method
        // returns.
        token.cancel();
        return changes;
    }
};

} // namespace

TEST_F(CenterTest, EachActivityClearsAfterItsOwnDisplayTime) {
    const std::vector<std::pair<TA, double>> cases{
        {TA::volume(0.5f, false), 1.6},
        {TA::brightness(0.25f), 1.6},
        {TA::media(TA::MediaAction::next, "Song", "Band"), 2.2},
        {TA::focus("Work", true), 2.2},
        {TA::silent(true), 1.8},
        {TA::power(80, PowerState::pluggedIn(true)), 3},
        {headphones("Pods"), 2.5},
        {TA::theater(true), 2},
        {TA::agent(agentActivity(AgentActivity::NeedsInput{})), 6},
        {TA::agent(agentActivity(AgentActivity::Done{"ok", 3})), 5},
        {TA::meeting(standup()), 8},
        {TA::notice("Volume", "Free the keys another app holds", "exclamationmark.triangle.fill"),
         6},
    };
    // Each round leaves the center empty for the next. Volume, for example, must still be there at
    // 1.59 s and be gone at 1.6 s.
    for (const auto& [activity, displayTime] : cases) {
        SCOPED_TRACE(activity.value.index());
        EXPECT_EQ(activity.duration(), seconds(displayTime));
        center.show(activity);
        scheduler.advance(displayTime - 0.01);
        EXPECT_EQ(center.current.get(), activity);
        scheduler.advance(0.01);
        EXPECT_EQ(center.current.get(), std::nullopt);
    }
}

TEST_F(CenterTest, FinishedTimerStaysUntilReplacedOrHidden) {
    center.show(TA::timerFinished());
    // A finished timer has no hide of its own, so even an hour changes nothing.
    scheduler.advance(3600.0);
    EXPECT_EQ(center.current.get(), TA::timerFinished());

    center.show(TA::volume(0.1f, false));
    EXPECT_EQ(center.current.get(), TA::volume(0.1f, false));
    scheduler.advance(1.6);
    // The replaced timer does not come back once the volume level has cleared.
    EXPECT_EQ(center.current.get(), std::nullopt);

    center.show(TA::timerFinished());
    center.hide();
    EXPECT_EQ(center.current.get(), std::nullopt);
}

TEST_F(CenterTest, ShowingAnEqualActivityTellsNobodyButCountsAfresh) {
    center.show(TA::volume(0.5f, false));
    scheduler.advance(1.0);
    // The equal value notifies nobody, yet the hide moves from 1.6 s to 1.0 + 1.6 = 2.6 s: the
    // level is still shown at 2.5 s and gone at 2.6 s.
    EXPECT_EQ(observedChanges([&] { center.show(TA::volume(0.5f, false)); }), 0);
    scheduler.advance(1.5);
    EXPECT_EQ(center.current.get(), TA::volume(0.5f, false));
    scheduler.advance(0.1);
    EXPECT_EQ(center.current.get(), std::nullopt);
}

TEST_F(CenterTest, ANewActivityReplacesTheShownOneAndItsHide) {
    center.show(TA::media(TA::MediaAction::play, "Song", "Band"));
    scheduler.advance(1.0);
    EXPECT_EQ(observedChanges([&] { center.show(TA::volume(0.3f, true)); }), 1);
    // The media activity's hide (due at 2.2 s) must not clear the volume level.
    scheduler.advance(1.5);
    // This is 2.5 s after the start, past the media hide at 2.2 s but before the volume's own at
    // 1.0 + 1.6 = 2.6 s.
    EXPECT_EQ(center.current.get(), TA::volume(0.3f, true));
    scheduler.advance(0.1);
    EXPECT_EQ(center.current.get(), std::nullopt);
}

TEST_F(CenterTest, UpdateReplacesOnlyTheSameCaseAndKeepsItsHide) {
    // With nothing shown there is nothing to replace, and update() does not show an activity by
    // itself.
    center.update(TA::volume(0.2f, false));
    EXPECT_EQ(center.current.get(), std::nullopt);

    center.show(TA::volume(0.5f, false));
    center.update(TA::brightness(0.9f));
    EXPECT_EQ(center.current.get(), TA::volume(0.5f, false));

    scheduler.advance(1.0);
    // The new level lands, but the hide stays where show() put it, at 1.6 s, and not at 2.6 s.
    center.update(TA::volume(0.6f, false));
    EXPECT_EQ(center.current.get(), TA::volume(0.6f, false));
    scheduler.advance(0.6);
    EXPECT_EQ(center.current.get(), std::nullopt);
}

TEST_F(CenterTest, BatteryReadAfterTheConnectionRidesOnTheShownDevice) {
    const HeadphoneBattery battery{80, 75, 40, std::nullopt};
    center.show(headphones("Pods"));
    scheduler.advance(1.5);
    // The battery arrives 1.5 s into the 2.5 s display time and does not extend it, so the
    // activity is still there at 2.49 s and gone at 2.5 s.
    center.updateDevice(headphones("Pods", battery));
    EXPECT_EQ(center.current.get(), headphones("Pods", battery));
    scheduler.advance(0.99);
    EXPECT_EQ(center.current.get(), headphones("Pods", battery));
    scheduler.advance(0.01);
    EXPECT_EQ(center.current.get(), std::nullopt);
}

TEST_F(CenterTest, BatteryReadNeverLandsOnAnotherDevicesActivity) {
    const HeadphoneBattery battery{std::nullopt, std::nullopt, std::nullopt, 60};
    // The first differs from the read device in name only, the second in its second argument only,
    // and the third is another kind of activity. Each must be left as it was, so updateDevice()
    // has to match more than the case.
    const std::vector<TA> others{
        TA::deviceConnected("Other Pods", "airpodspro", std::nullopt),
        TA::deviceConnected("Pods", "headphones", std::nullopt),
        TA::volume(0.5f, false),
    };
    for (const TA& shown : others) {
        center.show(shown);
        center.updateDevice(headphones("Pods", battery));
        EXPECT_EQ(center.current.get(), shown);
    }
    center.hide();
    // A battery read that comes after the activity has gone must not bring it back.
    center.updateDevice(headphones("Pods", battery));
    EXPECT_EQ(center.current.get(), std::nullopt);
    // Plain update() keeps comparing only the case, as its other callers expect.
    center.show(TA::deviceConnected("Other Pods", "airpodspro", std::nullopt));
    center.update(headphones("Pods", battery));
    EXPECT_EQ(center.current.get(), headphones("Pods", battery));
}

// A caller that updates inside an observation scope must hear when what is shown
// changes, since that decides whether its update lands.
TEST_F(CenterTest, UpdatesReadTheShownActivityWithObservation) {
    const std::vector<std::function<void()>> updates{
        [&] { center.update(TA::volume(0.2f, false)); },
        [&] { center.updateDevice(headphones("Pods")); },
    };
    for (const auto& update : updates) {
        // Starting empty means that neither update changes anything itself. The one notification
        // can then come only from show(), and only if the update read `current` inside the tracked
        // scope even though it had nothing to replace.
        center.hide();
        int changes = 0;
        auto token = withObservationTracking(update, [&] { ++changes; });
        center.show(TA::volume(0.5f, false));
        EXPECT_EQ(changes, 1);
        token.cancel();
    }
}

TEST_F(CenterTest, HideCancelsThePendingHide) {
    center.show(TA::volume(0.5f, false));
    scheduler.advance(0.5);
    center.hide();
    EXPECT_EQ(center.current.get(), std::nullopt);
    // A plain write arms nothing; the cancelled hide must not clear it either.
    center.current = TA::brightness(0.4f);
    scheduler.advance(10.0);
    EXPECT_EQ(center.current.get(), TA::brightness(0.4f));

    center.show(TA::silent(true));
    scheduler.advance(1.8);
    EXPECT_EQ(center.current.get(), std::nullopt);
    // Hiding when nothing is shown is not a change, so observers stay quiet.
    EXPECT_EQ(observedChanges([&] { center.hide(); }), 0);
}

TEST(TransientActivityTest, EqualityIsMemberwise) {
    // NaN is not equal to itself, so two brightness activities that hold it compare as different,
    // just as their floats do.
    const float nan = std::nanf("");
    struct Case {
        TA a, b;
        bool equal;
    };
    const std::vector<Case> cases{
        {TA::volume(0.5f, false), TA::volume(0.5f, false), true},
        {TA::volume(0.5f, false), TA::volume(0.5f, true), false},
        {TA::volume(0.5f, false), TA::brightness(0.5f), false},
        {TA::brightness(nan), TA::brightness(nan), false},
        {TA::power(50, PowerState::pluggedIn(true)), TA::power(50, PowerState::pluggedIn(false)),
         false},
        {TA::power(50, PowerState::low()), TA::power(50, PowerState::low()), true},
        {headphones("Pods"), headphones("Pods", HeadphoneBattery{}), false},
        {headphones("Pods", HeadphoneBattery{1, 2, 3, 4}),
         headphones("Pods", HeadphoneBattery{1, 2, 3, 4}), true},
        {TA::agent(agentActivity(AgentActivity::Done{"ok", 3})),
         TA::agent(agentActivity(AgentActivity::Done{"ok", 4})), false},
        {TA::meeting(standup()), TA::meeting(standup()), true},
        {TA::timerFinished(), TA::timerFinished(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.value.index());
        EXPECT_EQ(c.a == c.b, c.equal);
    }
    Meeting moved = standup();
    // Every other field is the same, so this shows that the colour takes part in the comparison.
    moved.color = QColor(Qt::red);
    EXPECT_NE(TA::meeting(standup()), TA::meeting(moved));
}

// A view that reaches the screen late counts the display time from then, once per show.
TEST_F(CenterTest, TheDisplayTimeRestartsOnceWhenTheViewIsFirstSeen) {
    center.show(headphones("Pods"));
    scheduler.advance(1.5);
    // Moves the hide from 2.5 s to 1.5 + 2.5 = 4.0 s. The second call, at 3.5 s, is ignored;
    // otherwise the activity would last until 6.0 s instead of going at 4.0 s.
    center.restartDisplayTime();
    scheduler.advance(2.0);
    center.restartDisplayTime(); // seen again: no further time
    scheduler.advance(0.4);
    EXPECT_TRUE(center.current.peek());
    scheduler.advance(0.1);
    EXPECT_FALSE(center.current.peek());

    // Time already up, or an activity that stays until cleared: nothing changes.
    center.restartDisplayTime();
    EXPECT_FALSE(center.current.peek());
    center.show(TA::timerFinished());
    // A finished timer has no display time to restart, so this call must not give it a hide.
    center.restartDisplayTime();
    scheduler.advance(600);
    EXPECT_TRUE(center.current.peek());
}
