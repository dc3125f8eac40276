/*
 * Drives a NowPlayingController through a fake source and hand-moved time, and checks what its
 * record, active state, source kind and icon become. Payloads go in as JSON through the source's
 * deliver, whose second argument marks a diff to merge; without it the payload replaces the held
 * state. Results are read back from the controller and from the counters and lists the fake keeps.
 * Tests on the fixture begin with a source already installed, while the last two build their own
 * objects because they are about lifetime or need an adapter.
 */
#include "core/AppSettings.h"
#include "core/Observable.h"
#include "fakes/FakeApplicationIcons.h"
#include "nowplaying/FakeAdapterProgram.h"
#include "nowplaying/FakeNowPlayingSource.h"
#include "nowplaying/MediaRemoteAdapter.h"
#include "nowplaying/NowPlayingController.h"
#include "nowplaying/Waits.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;
using test::FakeNowPlayingSource;
using Kind = NowPlayingController::SourceKind;

namespace {

// Text that does not parse gives an empty object and no error, so a typo in a test's JSON acts
// like an empty payload.
NowPlayingPayload json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// Whether `action` tells the observers of what `read` reads.
bool notifies(const std::function<void()>& read, const std::function<void()>& action) {
    // Stays false unless the callback fires while action runs; a notification that came later on
    // the event loop would not be counted.
    bool told = false;
    ObservationToken token = withObservationTracking(read, [&] { told = true; });
    action();
    // The callback refers to the local told, so tracking has to end before this function returns.
    token.cancel();
    return told;
}

// The controller is built from the settings, time and icons, so it is declared after them and
// destroyed before them.
class NowPlayingControllerTest : public testing::Test {
protected:
    // Runs once the members are built, so the controller is complete when it receives its first
    // source.
    NowPlayingControllerTest() { source = install(Kind::mediaRemote); }

    // Leaves the source member alone: a test that wants play() to reach the new fake must assign
    // the result itself.
    std::shared_ptr<FakeNowPlayingSource> install(Kind kind) {
        auto fake = std::make_shared<FakeNowPlayingSource>();
        controller.use(fake, kind);
        return fake;
    }
    // A record stamped `age` seconds before now.
    void play(bool playing, double elapsed = 10, double age = 0, double duration = 0) {
        // Works in whole milliseconds and then scales to microseconds: an age of 5 gives now minus
        // 5000 ms, times 1000.
        const qint64 stamp = (time.clock.now().toMSecsSinceEpoch() - qint64(age * 1000)) * 1000;
        NowPlayingPayload payload = json(R"({"title":"Song","artist":"Band"})");
        payload["playing"] = playing;
        payload["elapsedTimeMicros"] = elapsed * 1e6;
        payload["durationMicros"] = duration * 1e6;
        payload["timestampEpochMicros"] = double(stamp);
        // Sent as a full update, so nothing from an earlier record survives a call to play().
        source->deliver(payload);
    }

    PreferenceDomain preferences;
    AppSettings settings{preferences};
    test::ManualTime time;
    test::FakeApplicationIcons icons;
    NowPlayingController controller{settings, {time.scheduler, time.clock, icons, nullptr}};
    std::shared_ptr<FakeNowPlayingSource> source;
};

} // namespace

TEST_F(NowPlayingControllerTest, UsingASourceStopsTheOldOneAndStartsFromNothing) {
    play(true);
    ASSERT_TRUE(controller.info());
    EXPECT_EQ(source->starts, 1);

    // Keeps the replaced fake reachable, so its stop count can be read after source is reassigned.
    auto old = source;
    bool kindTold =
        notifies([&] { controller.sourceKind(); }, [&] { source = install(Kind::mediaRemote); });
    EXPECT_FALSE(kindTold);
    EXPECT_EQ(old->stops, 1);
    EXPECT_EQ(source->starts, 1);
    EXPECT_FALSE(controller.info());
    EXPECT_FALSE(controller.isActive());

    // The new source's diff merges into an empty state, not into the old one.
    source->deliver(json(R"({"artist":"Other"})"), true);
    // An artist without a title makes no record, yet it stays in the merged state and shows up
    // once the title arrives below.
    EXPECT_FALSE(controller.info());
    source->deliver(json(R"({"title":"New"})"), true);
    ASSERT_TRUE(controller.info());
    EXPECT_EQ(controller.info()->artist, "Other");

    // The kind really changes here, from mediaRemote to appleScript, unlike in the first
    // replacement, where observers stayed untold.
    EXPECT_TRUE(notifies([&] { controller.sourceKind(); }, [&] { install(Kind::appleScript); }));
    EXPECT_EQ(controller.sourceKind(), Kind::appleScript);
}

TEST_F(NowPlayingControllerTest, OnlyRealChangesOfTheRecordReachObservers) {
    const auto readInfo = [&] { controller.info(); };
    // With no record before and none after, an empty update changes nothing for readers of info().
    EXPECT_FALSE(notifies(readInfo, [&] { source->deliver({}); }));

    play(false);
    // Artwork data is not part of the record that info() returns, so its arrival alone must not
    // wake those readers.
    EXPECT_FALSE(
        notifies(readInfo, [&] { source->deliver(json(R"({"artworkData":"AAAA"})"), true); }));
    EXPECT_TRUE(notifies(readInfo, [&] {
        source->deliver(json(R"({"elapsedTimeMicros":20000000,"timestampEpochMicros":1})"), true);
    }));
    EXPECT_EQ(controller.info()->elapsed, 20.0);
    // A report that differs only by a fraction of a millisecond is another report.
    EXPECT_TRUE(notifies(readInfo,
                         [&] { source->deliver(json(R"({"timestampEpochMicros":400})"), true); }));
    // The stamp went from 1 to 400 microseconds, both inside the same millisecond, so a comparison
    // in milliseconds would have missed it.
    EXPECT_EQ(controller.info()->timestamp.epochMicros(), 400);
    // A null in a diff removes the title, and without a title there is no record.
    EXPECT_TRUE(notifies(readInfo, [&] { source->deliver(json(R"({"title":null})"), true); }));
    EXPECT_FALSE(controller.info());
}

TEST_F(NowPlayingControllerTest, LiveActivityFollowsThePauseBehaviour) {
    struct Case {
        PauseBehavior behavior;
        double activeUntil; // seconds after the pause; -1: stays active
    };
    for (const Case c :
         {Case{PauseBehavior::never, -1}, Case{PauseBehavior::immediately, 0},
          Case{PauseBehavior::afterShortDelay, 6}, Case{PauseBehavior::afterLongDelay, 30}}) {
        // Set before the pause, because the delay is chosen when playback stops.
        settings.setPauseBehavior(c.behavior);
        play(true);
        ASSERT_TRUE(controller.isActive());
        play(false);
        if (c.activeUntil < 0) {
            time.advance(3600);
            EXPECT_TRUE(controller.isActive());
        } else if (c.activeUntil == 0) {
            // No time is advanced here: the activity has to end within the update that reports the
            // pause.
            EXPECT_FALSE(controller.isActive());
        } else {
            // Brackets the deadline: with a 6 s delay the activity is still there at 5.99 s and
            // gone at 6.00 s.
            time.advance(c.activeUntil - 0.01);
            EXPECT_TRUE(controller.isActive()) << c.activeUntil;
            time.advance(0.01);
            EXPECT_FALSE(controller.isActive()) << c.activeUntil;
        }
        // An empty full update ends the activity whatever the pause behaviour, and lets the next
        // case begin without a record.
        source->deliver({});
        EXPECT_FALSE(controller.isActive());
    }
}

TEST_F(NowPlayingControllerTest, PlayingAgainOrPausedUpdatesDoNotDisturbTheCountdown) {
    play(false);
    EXPECT_FALSE(controller.isActive()) << "a paused record arriving stays inactive";

    play(true);
    // No pause behaviour has been set, so this relies on the default delay of 6 s.
    play(false);
    time.advance(5);
    play(true); // back within 6 s: never cleared
    // Goes far past the first deadline, so a countdown that playing again had failed to cancel
    // would show.
    time.advance(60);
    EXPECT_TRUE(controller.isActive());

    play(false);
    time.advance(3);
    // A new position of the paused track leaves the countdown running.
    source->deliver(json(R"({"elapsedTimeMicros":1000000})"), true);
    // Makes 3 + 3 = 6 s since the pause. Had the diff restarted the countdown, the activity would
    // last until 9 s.
    time.advance(3);
    EXPECT_FALSE(controller.isActive());

    // A setting changed during the countdown does not touch it.
    play(true);
    play(false);
    // The delay was fixed at the pause, so even a switch to never leaves this countdown to end
    // after 6 s.
    settings.setPauseBehavior(PauseBehavior::never);
    time.advance(6);
    EXPECT_FALSE(controller.isActive());
}

TEST_F(NowPlayingControllerTest, TogglePlayPauseFreezesThePositionAtOnce) {
    struct Case {
        bool playing;
        // All in seconds; age is how long before now the record was stamped, and a duration of 0
        // means the length is unknown.
        double elapsed, age, duration;
        double expectedElapsed;
    };
    const Case cases[] = {
        {true, 10, 5, 0, 15},      // runs on, no upper bound without a duration
        {false, 10, 5, 0, 10},     // paused: unchanged
        {true, 200, 30, 200, 200}, // computed 230, clamped to the duration
        {true, -9, 5, 0, 0},       // computed -4, clamped to 0
    };
    for (const Case& c : cases) {
        // Delivers a fresh record each round, which also overwrites the local flip left by the
        // round before.
        play(c.playing, c.elapsed, c.age, c.duration);
        source->commands.clear();
        controller.togglePlayPause();
        const auto& info = controller.info();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->elapsed, c.expectedElapsed) << c.elapsed << " " << c.age;
        EXPECT_EQ(info->isPlaying, !c.playing);
        EXPECT_EQ(info->playbackRate, c.playing ? 0.0 : 1.0);
        // The stamp must move together with the position. In the second case, keeping the old
        // stamp while switching to playing would add its 5 s at once and show 15 instead of 10.
        EXPECT_EQ(info->timestamp, time.clock.now());
        EXPECT_EQ(source->commands, std::vector{NowPlayingCommand::togglePlayPause});
    }
    EXPECT_TRUE(controller.isActive()) << "the local flip to playing activates at once";
}

TEST_F(NowPlayingControllerTest, ShuffleAndSeekSendAndUpdateLocally) {
    play(true);
    controller.toggleShuffle();
    // isShuffled is an optional: with no known state there is nothing to flip, but the command
    // still goes out, as the count of two below shows.
    EXPECT_FALSE(controller.info()->isShuffled) << "absent shuffle stays absent";

    source->deliver(json(R"({"shuffleMode":1})"), true);
    EXPECT_TRUE(notifies([&] { controller.info(); }, [&] { controller.toggleShuffle(); }));
    // Mode 1 reads as not shuffled, so the toggle turns the local value to true before any report
    // from the source.
    EXPECT_EQ(controller.info()->isShuffled, true);
    EXPECT_EQ(source->commands, std::vector(2, NowPlayingCommand::toggleShuffle));

    // Moves the clock so that the stamp written by seek differs from the one play() set.
    time.clock.advance(2);
    controller.seek(-3);
    EXPECT_EQ(source->seeks, std::vector{-3.0});
    // Seek passes its value on unclamped, to the source and to the record alike, whereas the
    // toggle clamps a computed position to 0.
    EXPECT_EQ(controller.info()->elapsed, -3.0);
    EXPECT_EQ(controller.info()->timestamp, time.clock.now());
    EXPECT_TRUE(controller.info()->isPlaying);

    controller.send(NowPlayingCommand::nextTrack);
    EXPECT_EQ(source->commands.back(), NowPlayingCommand::nextTrack);
}

TEST_F(NowPlayingControllerTest, SourceIconIsLookedUpOncePerApplication) {
    auto icon = std::make_shared<const QImage>(4, 4, QImage::Format_ARGB32);
    icons.install("org.example.Player", icon);

    source->deliver(json(R"({"title":"A","bundleIdentifier":"org.example.Player"})"));
    EXPECT_EQ(controller.sourceAppIcon(), icon);
    source->deliver(json(R"({"title":"B","bundleIdentifier":"org.example.Player"})"));
    // The title changed but the application did not, so the icon from the first lookup is reused.
    EXPECT_EQ(icons.lookups, 1);

    source->deliver(json(R"({"title":"C","bundleIdentifier":"com.apple.controlcenter"})"));
    // This identifier marks the AirPlay receiver: it gets no icon and is not looked up, which the
    // final count relies on.
    EXPECT_EQ(controller.sourceAppIcon(), nullptr);
    EXPECT_TRUE(controller.isAirPlayReceiver());

    source->deliver(json(R"({"title":"D","bundleIdentifier":"not.installed"})"));
    EXPECT_EQ(controller.sourceAppIcon(), nullptr);
    EXPECT_FALSE(controller.isAirPlayReceiver());
    // One lookup for org.example.Player and one for not.installed; the AirPlay record in between
    // added none.
    EXPECT_EQ(icons.lookups, 2);
}

TEST_F(NowPlayingControllerTest, WithoutSourceOrAdapterNothingRuns) {
    PreferenceDomain otherPreferences;
    AppSettings otherSettings{otherPreferences};
    // The fixture's controller already has a source, so a second one is built and left without.
    NowPlayingController bare{otherSettings, {time.scheduler, time.clock, icons, nullptr}};
    bare.togglePlayPause();
    bare.seek(4);
    bare.send(NowPlayingCommand::play);
    bare.start(); // no adapter: nothing to choose
    bare.stop();
    EXPECT_FALSE(bare.info());
    EXPECT_EQ(bare.sourceKind(), Kind::starting);
}

TEST(NowPlayingControllerLifetimeTest, UpdatesAfterTheControllerIsGoneAreIgnored) {
    PreferenceDomain preferences;
    AppSettings settings{preferences};
    test::ManualTime time;
    test::FakeApplicationIcons icons;
    // Declared outside the inner scope so that it can still deliver after the controller is
    // destroyed.
    auto source = std::make_shared<FakeNowPlayingSource>();
    {
        NowPlayingController controller{settings, {time.scheduler, time.clock, icons, nullptr}};
        controller.use(source, Kind::mediaRemote);
        source->deliver(json(R"({"title":"A","playing":true})"));
        source->deliver(json(R"({"playing":false})"), true); // countdown pending
    }
    // AddressSanitizer reports a late update or countdown that reaches the controller.
    source->deliver(json(R"({"title":"B"})"));
    time.advance(60);
}

TEST(NowPlayingControllerChoiceTest, ASelfTestThatAnswersAfterStopInstallsNothing) {
    for (const bool stopsFirst : {false, true}) {
        // Each round needs its own preferences: a verification key left from the first would end
        // the second round's wait before its self-test had answered.
        PreferenceDomain preferences;
        AppSettings settings{preferences};
        test::ManualTime time;
        test::FakeApplicationIcons icons;
        test::FakeAdapterProgram program;
        auto adapter = MediaRemoteAdapter::create(program.location(), preferences, time.scheduler);
        ASSERT_TRUE(adapter);
        NowPlayingController controller{settings, {time.scheduler, time.clock, icons, adapter}};
        controller.start();
        // Stops while the self-test is still under way, so its answer arrives at a controller that
        // no longer wants it.
        if (stopsFirst) controller.stop();
        // The self-test passes either way; its answer reaches the controller on a later turn.
        ASSERT_TRUE(test::waitUntil(
            [&] { return preferences.string("mediaRemoteVerifiedFor").has_value(); },
            test::childWaitMs));
        // The wait above ends once the passed self-test is recorded, so in the stopped round a
        // kind of starting is not just the result of looking too early.
        EXPECT_EQ(controller.sourceKind(), stopsFirst ? Kind::starting : Kind::mediaRemote);
        EXPECT_EQ(adapter->isRunning(), !stopsFirst);
        controller.stop();
    }
}
