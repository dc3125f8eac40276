/*
 * Checks the timer's states (idle, running, paused, finished) and the commands that move it
 * between them. Scheduler and wall clock are advanced together through one manual time, except
 * where a test needs them apart. The controller reports its end through onFinish, and the
 * fixture's handler starts the alarm, so finishing and ringing can be followed on one timeline.
 * Starting or cancelling the timer silences that alarm.
 */
#include "core/PreferenceDomain.h"
#include "core/TimerAlarm.h"
#include "fakes/FakeSystemSounds.h"
#include "platform/AgentDoneSound.h"
#include "support/ManualScheduler.h"
#include "timer/TimerController.h"

#include <gtest/gtest.h>

using namespace velmora;
using State = TimerController::State;

namespace {

class TimerControllerTest : public testing::Test {
protected:
    void SetUp() override {
        sounds.names = {"Glass"};
        AgentDoneSound::useSystemSounds(&sounds);
        TimerAlarm::setScheduler(&time.scheduler);
        // The ringing begins in this handler. A finish is counted before it, so tests can tell the
        // two apart.
        timer.onFinish = [this] {
            ++finishes;
            TimerAlarm::start("Glass", TimerAlarm::Ring::thrice);
        };
    }
    void TearDown() override {
        // Takes the fixture's members out of the static users before they are destroyed.
        TimerAlarm::setScheduler(nullptr);
        AgentDoneSound::useSystemSounds(nullptr);
    }

    // Counts from the clock's time at the call, so the same argument names a later moment once
    // time has advanced.
    QDateTime in(double s) const { return time.clock.now().addMSecs(qint64(s * 1000)); }

    test::ManualTime time;
    PreferenceDomain defaults;
    test::FakeSystemSounds sounds;
    TimerController timer{time.scheduler, time.clock, defaults};
    int finishes = 0;
};

} // namespace

TEST_F(TimerControllerTest, StartByMinutesRemembersTheLengthAndRuns) {
    EXPECT_EQ(timer.lastMinutes(), 10);
    timer.start(5);
    EXPECT_EQ(defaults.object("timerLastMinutes"), QVariant(qint64(5)));
    EXPECT_EQ(timer.lastMinutes(), 5);
    // Running holds the end, the total in seconds and the moment at which this stretch of running
    // began.
    EXPECT_EQ(timer.state(), State(TimerController::Running{in(300), 300, in(0)}));
    // The argument's type picks the overload: an int is minutes, a double is seconds. start(5)
    // runs for 300 s, start(90.0) for 90 s.
    timer.start(90.0);
    EXPECT_EQ(timer.lastMinutes(), 5) << "a start by duration is not remembered";
}

TEST_F(TimerControllerTest, LastMinutesOfAnotherTypeReadAsTen) {
    defaults.set(QStringLiteral("25"), "timerLastMinutes");
    // Only an integer is accepted. The text and the fraction are not converted but give the
    // default of 10.
    EXPECT_EQ(timer.lastMinutes(), 10);
    defaults.set(25.5, "timerLastMinutes");
    EXPECT_EQ(timer.lastMinutes(), 10);
    defaults.set(qint64(25), "timerLastMinutes");
    EXPECT_EQ(timer.lastMinutes(), 25);
}

TEST_F(TimerControllerTest, LastMinutesNotifiesItsReaders) {
    int changes = 0;
    withObservationTracking([&] { (void)timer.lastMinutes(); }, [&] { ++changes; });
    // Adding to an idle timer starts a run of 3 minutes and remembers that length, which is the
    // change the reader is told of.
    timer.add(3);
    EXPECT_EQ(changes, 1);
}

// Pause, resume, one more minute, the finish and the thrice alarm on one timeline.
TEST_F(TimerControllerTest, FiveMinutesPausedResumedExtendedFinishAndRingThrice) {
    timer.start(5);
    time.advance(100);
    timer.pause();
    // 100 of the 300 s have passed, so 200 remain.
    EXPECT_EQ(timer.state(), State(TimerController::Paused{200, 300}));
    time.advance(50);
    timer.resume();
    // The 50 s of pause do not count: the end is again 200 s away, and the running stretch begins
    // now.
    EXPECT_EQ(timer.state(), State(TimerController::Running{in(200), 300, in(0)}));
    timer.add(1);
    // One more minute moves both the end and the total by 60 s.
    EXPECT_EQ(timer.state(), State(TimerController::Running{in(260), 360, in(0)}));

    time.advance(259);
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(sounds.plays().isEmpty());
    time.advance(1);
    // Finished keeps the extended total of 360, not the 300 of the start.
    EXPECT_EQ(timer.state(), State(TimerController::Finished{360}));
    EXPECT_EQ(finishes, 1);

    // The finish has only scheduled the first play, so it has to be run before it can be counted.
    time.scheduler.runDue();
    EXPECT_EQ(sounds.plays().size(), 1);
    time.advance(1.5);
    EXPECT_EQ(sounds.plays().size(), 1);
    // The second play comes 1.6 s after the first, and the third 1.6 s after that.
    time.advance(0.1);
    EXPECT_EQ(sounds.plays().size(), 2);
    time.advance(1.6);
    EXPECT_EQ(sounds.plays().size(), 3);
    EXPECT_FALSE(TimerAlarm::isRinging());
    EXPECT_EQ(time.scheduler.pendingCount(), 0u);
    time.advance(60);
    EXPECT_EQ(sounds.plays().size(), 3);
    EXPECT_EQ(finishes, 1);
}

TEST_F(TimerControllerTest, AddingWhilePausedGrowsRemainingAndTotalWithoutAFinish) {
    timer.start(600.0);
    time.advance(570);
    timer.pause();
    timer.add(1);
    // 600 - 570 leaves 30 s; the added minute makes it 90 and raises the total to 660.
    EXPECT_EQ(timer.state(), State(TimerController::Paused{90, 660}));
    // A paused timer has no finish scheduled, so it cannot end by itself.
    EXPECT_EQ(time.scheduler.pendingCount(), 0u);
}

TEST_F(TimerControllerTest, AddingWhileRunningMovesTheFinishLater) {
    timer.start(300.0);
    timer.add(1);
    time.advance(300);
    // The end has moved from 300 s to 360 s. A finish still scheduled for the old end would show
    // here.
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(std::holds_alternative<TimerController::Running>(timer.state()));
    time.advance(60);
    EXPECT_EQ(finishes, 1);
    time.advance(600);
    EXPECT_EQ(finishes, 1);
}

TEST_F(TimerControllerTest, AddingToAnIdleOrFinishedTimerStartsANewRun) {
    timer.add(3);
    EXPECT_EQ(timer.state(), State(TimerController::Running{in(180), 180, in(0)}));
    EXPECT_EQ(timer.lastMinutes(), 3);

    time.advance(180);
    time.scheduler.runDue();
    ASSERT_TRUE(TimerAlarm::isRinging());
    timer.add(2);
    EXPECT_FALSE(TimerAlarm::isRinging());
    // The added 2 minutes are the whole new run; nothing of the finished 180 s is carried over.
    EXPECT_EQ(timer.state(), State(TimerController::Running{in(120), 120, in(0)}));
    EXPECT_EQ(timer.lastMinutes(), 2);
}

TEST_F(TimerControllerTest, PauseAfterTheEndBeforeTheFinishRanLeavesNothing) {
    timer.start(300.0);
    time.clock.advance(301); // the wall clock passed the end; the finish has not run yet
    timer.pause();
    // The remaining time is limited to 0 and does not become -1.
    EXPECT_EQ(timer.state(), State(TimerController::Paused{0, 300}));
    // Only the scheduler moves here, far past the old end, to show that the pause withdrew the
    // finish that was due.
    time.scheduler.advance(1000);
    EXPECT_EQ(finishes, 0);
}

TEST_F(TimerControllerTest, CommandsThatDoNotApplyChangeNothing) {
    timer.pause();
    timer.resume();
    EXPECT_EQ(timer.state(), State(TimerController::Idle{}));

    timer.start(60.0);
    // Resuming a running timer must not move its end or its start, so the whole state is compared.
    const State running = timer.state();
    timer.resume();
    EXPECT_EQ(timer.state(), running);

    time.advance(60);
    timer.pause();
    timer.resume();
    EXPECT_EQ(timer.state(), State(TimerController::Finished{60}));
}

TEST_F(TimerControllerTest, CancelStopsTheRunAndTheAlarm) {
    timer.start(60.0);
    timer.cancel();
    EXPECT_EQ(timer.state(), State(TimerController::Idle{}));
    time.advance(120);
    EXPECT_EQ(finishes, 0);

    // The second half cancels after the finish, while the alarm waits for its next play.
    timer.start(1.0);
    time.advance(1);
    time.scheduler.runDue();
    ASSERT_TRUE(TimerAlarm::isRinging());
    timer.cancel();
    EXPECT_FALSE(TimerAlarm::isRinging());
    time.advance(10);
    // The one play was made before the cancel.
    EXPECT_EQ(sounds.plays().size(), 1);
}

TEST_F(TimerControllerTest, StartingAgainSilencesTheAlarm) {
    timer.start(1.0);
    time.advance(1);
    time.scheduler.runDue();
    ASSERT_TRUE(TimerAlarm::isRinging());
    // One minute here, after the run of one second above.
    timer.start(1);
    EXPECT_FALSE(TimerAlarm::isRinging());
}

TEST_F(TimerControllerTest, FractionRemaining) {
    EXPECT_EQ(timer.fractionRemaining(in(0)), 0);
    timer.start(200.0);
    EXPECT_DOUBLE_EQ(timer.fractionRemaining(in(50)), 0.75);
    // The given time lies 50 s past the end, and the result is 0 instead of a negative fraction.
    EXPECT_EQ(timer.fractionRemaining(in(250)), 0) << "end passed";
    time.advance(150);
    timer.pause();
    // While paused, the result is 50 / 200 whatever time is passed in.
    EXPECT_DOUBLE_EQ(timer.fractionRemaining(in(1000)), 0.25);
    timer.resume();
    time.advance(50);
    EXPECT_EQ(timer.fractionRemaining(in(0)), 0) << "finished";
    timer.start(0.0);
    // A total of 0 has to be handled apart, since dividing by it would give no usable fraction.
    EXPECT_EQ(timer.fractionRemaining(in(0)), 0) << "total 0";
}

TEST_F(TimerControllerTest, DestroyedControllerNeverFinishes) {
    auto other = std::make_unique<TimerController>(time.scheduler, time.clock, defaults);
    other->onFinish = [this] { ++finishes; };
    other->start(10.0);
    // Destroying the controller has to withdraw its scheduled finish. Otherwise the scheduler
    // would call into a destroyed object at 10 s.
    other.reset();
    time.advance(20);
    EXPECT_EQ(finishes, 0);
}
