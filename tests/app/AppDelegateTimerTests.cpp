/*
 * Runs a real AppDelegate on fake system sounds and a hand-driven scheduler, to check which sounds
 * follow a finished timer or agent. The tests call the onFinish and onDone callbacks themselves,
 * so no countdown has to run out. What was played is read from the fake's list, which grows over a
 * test. Both callbacks are looked at only after launching has finished, which is when they are
 * wired.
 */
#include "platform/AgentDoneSound.h"
#include "agents/AgentMonitor.h"
#include "app/AppDelegate.h"
#include "fakes/FakeSystemSounds.h"
#include "support/ManualScheduler.h"
#include "core/TimerAlarm.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

class AppDelegateTimerTest : public testing::Test {
protected:
    void SetUp() override {
        sounds.names = {"Glass", "Pop"};
        AgentDoneSound::useSystemSounds(&sounds);
        delegate = std::make_unique<AppDelegate>(std::make_unique<PreferenceDomain>());
        // The tests that ring set this again after launching, so the alarm runs on the manual
        // scheduler whatever launching has installed.
        TimerAlarm::setScheduler(&scheduler);
    }
    void TearDown() override {
        // The delegate goes while the fakes it uses still exist. The two global pointers are then
        // cleared, or they would outlive the fixture's members.
        delegate.reset();
        TimerAlarm::setScheduler(nullptr);
        AgentDoneSound::useSystemSounds(nullptr);
    }

    test::FakeSystemSounds sounds;
    test::ManualScheduler scheduler;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(AppDelegateTimerTest, TheTimerStartsIdleAndKeepsTheLastLengthInThePreferences) {
    TimerController& timer = delegate->timer();
    EXPECT_EQ(timer.state(), TimerController::State(TimerController::Idle{}));
    EXPECT_FALSE(timer.onFinish) << "wired only when launching has finished";
    timer.start(25);
    // The length is stored on start, not on finish: cancelling comes later.
    EXPECT_EQ(delegate->preferences().integer("timerLastMinutes"), 25);
    timer.cancel();
}

TEST_F(AppDelegateTimerTest, TheFinishRingsTheAlarmWithTheSoundSettings) {
    delegate->applicationDidFinishLaunching();
    TimerAlarm::setScheduler(&scheduler);
    delegate->settings().setTimerSoundName("Pop");
    delegate->settings().setTimerRing(TimerAlarm::Ring::once);
    ASSERT_TRUE(delegate->timer().onFinish);
    delegate->timer().onFinish();
    ASSERT_TRUE(delegate->activities().current.peek());
    EXPECT_TRUE(delegate->activities().current.peek()->is<TransientActivity::TimerFinished>())
        << "the finished timer shows before the alarm rings";
    scheduler.advance(10.0);
    // Ring::once gives a single play, however far the scheduler is advanced here.
    EXPECT_EQ(sounds.plays(), QStringList{"play Pop"});

    delegate->settings().setTimerSoundName("");
    delegate->timer().onFinish();
    scheduler.advance(10.0);
    EXPECT_EQ(sounds.plays(), QStringList{"play Pop"}) << "no timer sound";
}

TEST_F(AppDelegateTimerTest, TheFinishCallbackDoesNothingOnceTheDelegateIsGone) {
    delegate->applicationDidFinishLaunching();
    TimerAlarm::setScheduler(&scheduler);
    // A copy of the callback, since the timer that holds the original is destroyed with the
    // delegate.
    auto finish = delegate->timer().onFinish;
    delegate.reset();
    finish();
    EXPECT_FALSE(TimerAlarm::isRinging());
}

TEST_F(AppDelegateTimerTest, AFinishedAgentPlaysItsOwnDoneSound) {
    sounds.names = {"Glass", "Pop", "Ping"};
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate->agents().onDone);
    delegate->settings().setClaudeDoneSound("Ping");
    delegate->agents().onDone(CodingAgent::claude);
    delegate->agents().onDone(CodingAgent::codex);
    delegate->settings().setCodexDoneSound("");
    delegate->agents().onDone(CodingAgent::codex);
    // Three calls give two plays: Ping for claude, Pop for codex with its setting untouched, and
    // nothing once that setting is empty.
    EXPECT_EQ(sounds.plays(), (QStringList{"play Ping", "play Pop"}));
    delegate->applicationWillTerminate();
}
