/*
 * Checks when the timer alarm plays its sound, how often, and what ends it. TimerAlarm is used
 * through static calls, so the fixture installs its scheduler and fake sounds before each test and
 * removes them afterwards. A start only schedules the first play, which is why tests call runDue
 * or advance time before they look at the plays. Later plays follow 1.6 s apart, and a stop or a
 * new start cancels the one that is waiting.
 */
#include "platform/AgentDoneSound.h"
#include "fakes/FakeSystemSounds.h"
#include "support/ManualScheduler.h"
#include "core/TimerAlarm.h"

#include <gtest/gtest.h>

using namespace velmora;
using Ring = TimerAlarm::Ring;

namespace {

class TimerAlarmTest : public testing::Test {
protected:
    void SetUp() override {
        sounds.names = {"Glass", "Pop"};
        AgentDoneSound::useSystemSounds(&sounds);
        TimerAlarm::setScheduler(&scheduler);
    }
    // Both pointers lead to members of this fixture, which are destroyed after TearDown. Left in
    // place, they would dangle for whatever uses the alarm next.
    void TearDown() override {
        TimerAlarm::setScheduler(nullptr);
        AgentDoneSound::useSystemSounds(nullptr);
    }

    // The seconds since the start at which each play happened, over `span` seconds.
    std::vector<double> playTimes(double span) {
        std::vector<double> times;
        // Counts from 0 on each call, so plays left in the log from before would be reported at
        // time 0.
        int seen = 0;
        for (int tenth = 0; tenth <= int(span * 10); ++tenth) {
            if (tenth > 0)
                scheduler.advance(0.1);
            else
                scheduler.runDue();
            for (int n = int(sounds.plays().size()); seen < n; ++seen)
                times.push_back(tenth / 10.0);
        }
        return times;
    }

    test::ManualScheduler scheduler;
    test::FakeSystemSounds sounds;
};

} // namespace

TEST_F(TimerAlarmTest, RingModesPlayTheirCountWithGapsBetweenPlays) {
    struct Case {
        Ring ring;
        std::vector<double> times;
    };
    for (const auto& [ring, times] :
         {Case{Ring::once, {0}}, Case{Ring::thrice, {0, 1.6, 3.2}},
          Case{Ring::untilStopped, {0, 1.6, 3.2, 4.8, 6.4, 8.0, 9.6}}}) {
        TimerAlarm::start("Pop", ring);
        EXPECT_EQ(playTimes(10), times) << toRaw(ring).toStdString();
        EXPECT_EQ(TimerAlarm::isRinging(), ring == Ring::untilStopped);
        EXPECT_EQ(scheduler.pendingCount(), ring == Ring::untilStopped ? 1u : 0u)
            << "only an alarm that rings on waits";
        TimerAlarm::stop();
        EXPECT_EQ(scheduler.pendingCount(), 0u) << "stop cancels the wait";
        // The next case counts its plays from an empty log.
        sounds.log.clear();
    }
}

TEST_F(TimerAlarmTest, EachPlayStartsTheSoundOver) {
    TimerAlarm::start("Pop", Ring::thrice);
    playTimes(4);
    EXPECT_FALSE(TimerAlarm::isRinging()) << "no wait after the last play";
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // Each play is preceded by a stop of the same sound, so a sound longer than the gap begins
    // again from its start.
    EXPECT_EQ(sounds.log, QStringList({"stop Pop", "play Pop", "stop Pop", "play Pop", "stop Pop",
                                       "play Pop"}));
}

TEST_F(TimerAlarmTest, StopDuringAWaitEndsWithoutAnotherPlay) {
    TimerAlarm::start("Pop", Ring::untilStopped);
    scheduler.runDue();
    scheduler.advance(1.0);
    // At 1.0 s the alarm is between its first play and the one due at 1.6 s.
    TimerAlarm::stop();
    EXPECT_FALSE(TimerAlarm::isRinging());
    scheduler.advance(10.0);
    EXPECT_EQ(sounds.plays().size(), 1);
}

TEST_F(TimerAlarmTest, StopBeforeTheFirstPlayPlaysNothing) {
    TimerAlarm::start("Pop", Ring::once);
    TimerAlarm::stop();
    scheduler.advance(5.0);
    EXPECT_TRUE(sounds.plays().isEmpty());
}

TEST_F(TimerAlarmTest, AnEmptyNameSilencesARingingAlarmAndRingsNothing) {
    TimerAlarm::start("Pop", Ring::untilStopped);
    scheduler.runDue();
    // Even a start that has nothing to play ends the alarm before it.
    TimerAlarm::start("", Ring::untilStopped);
    EXPECT_FALSE(TimerAlarm::isRinging());
    scheduler.advance(10.0);
    EXPECT_EQ(sounds.plays(), QStringList{"play Pop"});
}

TEST_F(TimerAlarmTest, ANewStartReplacesTheRingingAlarm) {
    TimerAlarm::start("Pop", Ring::untilStopped);
    scheduler.runDue();
    TimerAlarm::start("Glass", Ring::once);
    // Pop would have played again at 1.6 s, but its wait ended when Glass was started.
    scheduler.advance(10.0);
    EXPECT_EQ(sounds.plays(), QStringList({"play Pop", "play Glass"}));
    EXPECT_FALSE(TimerAlarm::isRinging());
}

TEST_F(TimerAlarmTest, AnUnknownSoundRingsGlass) {
    // The name is not among the installed sounds, so the alarm falls back to Glass, which is.
    TimerAlarm::start("Nope", Ring::once);
    scheduler.runDue();
    EXPECT_EQ(sounds.plays(), QStringList{"play Glass"});
}

TEST_F(TimerAlarmTest, WithoutAnySoundTheAlarmStillCountsAndWaits) {
    // With the list empty, the fallback Glass is missing too.
    sounds.names.clear();
    TimerAlarm::start("Pop", Ring::thrice);
    // The third play is due at 3.2 s, so the alarm still waits at 3.1 s and is done 0.1 s later.
    scheduler.advance(3.1);
    EXPECT_TRUE(TimerAlarm::isRinging());
    scheduler.advance(0.1);
    EXPECT_FALSE(TimerAlarm::isRinging());
}

TEST(TimerAlarmRingTest, RawValues) {
    EXPECT_EQ(fromRaw<Ring>("thrice"), Ring::thrice);
    EXPECT_EQ(fromRaw<Ring>("untilStopped"), Ring::untilStopped);
    // The text must match exactly: another case, a trailing space or an empty text gives no value.
    for (const char* text : {"", "Thrice", "twice", "once "})
        EXPECT_EQ(fromRaw<Ring>(text), std::nullopt) << text;
    EXPECT_EQ(allCases<Ring>(), (std::array{Ring::once, Ring::thrice, Ring::untilStopped}));
}
