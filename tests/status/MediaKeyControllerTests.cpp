/*
 * Drives the media key controller through fakes for the tap, trust, display and audio, with a
 * scheduler whose clock moves only when a test advances it. The first half follows catching: when
 * the tap is installed, retried, removed or replaced, and what is logged meanwhile. The second
 * half sends key events through the installed tap and checks three things together: whether the
 * key is swallowed, what level is set and what activity is shown. A press or release that returns
 * true was swallowed; false means it was declined or merely watched.
 */
#include "agents/LogCapture.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAudioHardware.h"
#include "fakes/FakeDisplayBrightness.h"
#include "fakes/FakeMediaKeyTap.h"
#include "status/MediaKeyController.h"
#include "status/SystemVolume.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using MediaKey = MediaKeyController::MediaKey;
using EventType = MediaKeyTap::EventType;
using Result = MediaKeyTap::Result;

constexpr qint64 soundUp = 0, soundDown = 1, brightnessUp = 2, brightnessDown = 3, mute = 7;
constexpr qint64 play = 16, next = 17, previous = 18, fast = 19, rewind = 20;
// The first flag is option and the second is shift.
constexpr MediaKeyTap::Modifiers option{true, false}, shift{false, true}, optionShift{true, true};

// Holds the fakes and one controller that refers to them. The controller is declared last and so
// destroyed first, while the fakes are still there.
class MediaKeyControllerTest : public ::testing::Test {
protected:
    // Gives the tests one stereo output as the default and points the process-wide SystemVolume at
    // it. The destructor must undo this, or the next test would find a pointer to a destroyed
    // fake.
    MediaKeyControllerTest() {
        audio.devicesByID[1] = FakeAudioHardware::stereoDevice("speakers");
        audio.defaultDevice = 1;
        SystemVolume::useHardware(&audio);
    }
    ~MediaKeyControllerTest() override { SystemVolume::useHardware(nullptr); }

    // Builds the controller on first use, so a test can set up the fakes beforehand. After
    // destroy() the next call builds a new one on the same fakes, with both callbacks connected
    // again.
    MediaKeyController& controller() {
        if (!m_controller) {
            m_controller = std::make_unique<MediaKeyController>(
                activities,
                MediaKeyController::Platform{tap, accessibility, brightness, audio, scheduler});
            m_controller->onMediaKey = [this](MediaKey key) { mediaKeys.push_back(key); };
            m_controller->onStillWaiting = [this] { ++stillWaiting; };
        }
        return *m_controller;
    }
    void destroy() { m_controller.reset(); }

    // Empty when nothing is shown.
    std::optional<TransientActivity> shown() const { return activities.current.get(); }

    ManualScheduler scheduler;
    ActivityCenter activities{scheduler};
    FakeMediaKeyTap tap;
    FakeAccessibility accessibility;
    FakeDisplayBrightness brightness;
    FakeAudioHardware audio;
    std::vector<MediaKey> mediaKeys;
    int stillWaiting = 0;

private:
    std::unique_ptr<MediaKeyController> m_controller;
};

// MARK: catching and waiting

TEST_F(MediaKeyControllerTest, EnablingCatchesOnceWhatCanBeCarriedOutAndDisablingLeavesNothing) {
    LogCapture log;
    controller().setEnabled(true);
    controller().setEnabled(true);
    EXPECT_EQ(tap.installCount, 1);
    ASSERT_TRUE(tap.installed);
    // Caught keys are taken from the system; the play key is only in the reported set, which is
    // watched and passed on.
    EXPECT_EQ(tap.installed->caught,
              (std::set<qint64>{soundUp, soundDown, brightnessUp, brightnessDown, mute}));
    // Bare, shift, and option with shift. Option alone is missing because such a press is left to
    // the system.
    const std::vector<MediaKeyTap::Modifiers> sets{{}, shift, optionShift};
    EXPECT_EQ(tap.installed->modifiers, sets);
    EXPECT_TRUE(tap.installed->reported.contains(play));
    EXPECT_TRUE(log.contains("Catching the media keys"));

    controller().setEnabled(false);
    controller().setEnabled(false);
    EXPECT_FALSE(tap.installed);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// While the sound server restarts, its output goes and comes and the keys are caught again
// each time: the log says so once, then counts for as long as it lasts.
TEST_F(MediaKeyControllerTest, ACatchMadeAgainAndAgainIsSaidOnceThenCounted) {
    LogCapture log;
    // Counts the summary lines too, since they repeat the message they sum up.
    auto catching = [&] { return log.lines.filter("Catching the media keys").size(); };
    // Two changes of output, and so two new catches: one without the volume keys, one with them
    // again.
    auto restartSoundServer = [&] {
        audio.defaultDevice.reset();
        audio.fireDefaultOutput();
        audio.defaultDevice = 1;
        audio.fireDefaultOutput();
    };
    controller().setEnabled(true);
    for (int i = 0; i < 30; ++i) {
        restartSoundServer();
        scheduler.advance(1);
    }
    // One catch on enabling and two for each of the 30 restarts: 1 + 30 * 2 = 61.
    EXPECT_EQ(tap.installCount, 61) << "caught anew each time";
    EXPECT_TRUE(controller().isCatching());
    EXPECT_EQ(catching(), 1) << "the first, as it came";

    // The loop used up 30 s, so this reaches the end of the first period. The first catch was said
    // directly, which leaves 60 for the summary.
    scheduler.advance(MediaKeyController::logPeriod - 30);
    ASSERT_EQ(catching(), 2);
    EXPECT_TRUE(log.lines.last().contains(
        "Said 60 more time(s) in 60 s: Catching the media keys (60)"))
        << qPrintable(log.lines.last());
    scheduler.advance(MediaKeyController::logPeriod);
    EXPECT_EQ(catching(), 2) << "a quiet period says nothing";

    // After a quiet period a catch is said as it comes; one more within the period is
    // said, counted, when the controller goes.
    restartSoundServer();
    // The restart catches twice: the first is said at once and the second is held back for a
    // summary. Destroying the controller must write that summary, or the count would be lost.
    EXPECT_EQ(catching(), 3);
    destroy();
    EXPECT_EQ(catching(), 4);
    EXPECT_TRUE(log.lines.last().contains("Said 1 more time(s)")) << qPrintable(log.lines.last());
}

TEST_F(MediaKeyControllerTest, OnlyKeysWithSomethingToActOnAreCaught) {
    // With neither display nor output the tap is still installed, but it takes no key away from
    // the system.
    brightness.display.reset();
    audio.defaultDevice.reset();
    controller().setEnabled(true);
    ASSERT_TRUE(tap.installed);
    EXPECT_TRUE(tap.installed->caught.empty());

    // An output appears: the volume keys are taken now.
    audio.defaultDevice = 1;
    audio.fireDefaultOutput();
    ASSERT_TRUE(tap.installed);
    // The brightness keys stay out, as there is still no display.
    EXPECT_EQ(tap.installed->caught, (std::set<qint64>{soundUp, soundDown, mute}));
}

TEST_F(MediaKeyControllerTest, WaitsForTrustAndCatchesWhenItIsGranted) {
    accessibility.trusted = false;
    LogCapture log;
    controller().setEnabled(true);
    EXPECT_FALSE(tap.installed);
    EXPECT_TRUE(log.contains("Waiting for Accessibility before catching the media keys"));

    // Granted with a notification: caught 0.5 s later.
    accessibility.trusted = true;
    accessibility.postTrustNotification();
    scheduler.advance(0.4);
    EXPECT_FALSE(tap.installed);
    scheduler.advance(0.1);
    EXPECT_TRUE(tap.installed);
    // Catching ends the waiting: no retry, no notice.
    scheduler.advance(60.0);
    // The fake counts attempts as well as successes, so 1 also shows that no install was tried
    // while trust was missing.
    EXPECT_EQ(tap.installCount, 1);
    EXPECT_EQ(stillWaiting, 0);
}

TEST_F(MediaKeyControllerTest, RetriesEveryTwoSecondsThenEveryThirtyAfterThreeMinutes) {
    // Trust is granted here and the refusal comes from the tap itself; it leads to the same
    // waiting and retrying.
    tap.nextResult = Result::notTrusted; // another program holds the keys
    controller().setEnabled(true);
    EXPECT_EQ(tap.installCount, 1);
    scheduler.advance(1.9);
    EXPECT_EQ(tap.installCount, 1);
    scheduler.advance(0.1);
    EXPECT_EQ(tap.installCount, 2);
    scheduler.advance(176.0); // t = 178: attempts at 0, 2, 4, ... 178
    // 178 / 2 + 1 = 90, the one being the attempt at 0.
    EXPECT_EQ(tap.installCount, 90);
    // From 180 s on, every 30 s.
    scheduler.advance(3.0);
    // Taken at t = 181, once the attempt at 180 is over, so that the next ones are due at 210 and
    // 240.
    const int afterSlowDown = tap.installCount;
    scheduler.advance(30.0); // t = 211
    EXPECT_EQ(tap.installCount, afterSlowDown + 1);
    scheduler.advance(28.0); // t = 239
    EXPECT_EQ(tap.installCount, afterSlowDown + 1);

    // The program lets go: the next retry catches, and retrying stops.
    tap.nextResult = Result::installed;
    scheduler.advance(1.0); // t = 240
    EXPECT_TRUE(tap.installed);
    const int installs = tap.installCount;
    // Long enough for ten more slow retries, had catching not ended them.
    scheduler.advance(300.0);
    EXPECT_EQ(tap.installCount, installs);
}

TEST_F(MediaKeyControllerTest, AFailedTapIsLoggedAndRetried) {
    tap.nextResult = Result::failed;
    LogCapture log;
    controller().setEnabled(true);
    EXPECT_TRUE(log.contains("Could not create the media key event tap"));
    tap.nextResult = Result::installed;
    scheduler.advance(2.0);
    EXPECT_TRUE(tap.installed);
}

TEST_F(MediaKeyControllerTest, SaysOnceAfterTwentyFiveSecondsThatItIsStillWaiting) {
    accessibility.trusted = false;
    controller().setEnabled(true);
    scheduler.advance(24.9);
    EXPECT_EQ(stillWaiting, 0);
    scheduler.advance(0.1);
    EXPECT_EQ(stillWaiting, 1);
    scheduler.advance(600.0);
    EXPECT_EQ(stillWaiting, 1);

    // Catching and losing trust again starts a new waiting period with its own
    // notice.
    accessibility.trusted = true;
    // No notification is posted, so a retry has to find the trust. At t = 625 retries are 30 s
    // apart and the next is due at 630, hence the long wait.
    scheduler.advance(30.0);
    ASSERT_TRUE(tap.installed);
    accessibility.trusted = false;
    // While the keys are caught, trust is checked every 2 s, so the loss is found within this step
    // and the new 25 s start there.
    scheduler.advance(2.0);
    EXPECT_FALSE(tap.installed);
    scheduler.advance(25.0);
    EXPECT_EQ(stillWaiting, 2);

    // Disabling while waiting stops everything; enabling again gives a new
    // notice.
    controller().setEnabled(false);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    controller().setEnabled(true);
    scheduler.advance(25.0);
    EXPECT_EQ(stillWaiting, 3);
}

TEST_F(MediaKeyControllerTest, NoNoticeWhenCaughtBeforeTwentyFiveSeconds) {
    accessibility.trusted = false;
    controller().setEnabled(true);
    scheduler.advance(10.0);
    accessibility.trusted = true;
    // The 2 s retry finds the trust without a notification, well before the notice is due, and
    // catching must cancel that notice.
    scheduler.advance(2.0);
    EXPECT_TRUE(tap.installed);
    scheduler.advance(60.0);
    EXPECT_EQ(stillWaiting, 0);
}

TEST_F(MediaKeyControllerTest, LosingTrustRemovesTheTapAndWaitsAgain) {
    controller().setEnabled(true);
    ASSERT_TRUE(tap.installed);
    // Swallowed, and deliberately not released: the key is still down when the tap goes away.
    EXPECT_TRUE(tap.press(soundUp));

    // Found by the 2 s check.
    accessibility.trusted = false;
    LogCapture log;
    scheduler.advance(2.0);
    EXPECT_FALSE(tap.installed);
    EXPECT_TRUE(log.contains("Accessibility was taken away; no longer catching the media keys"));
    EXPECT_TRUE(log.contains("Waiting for Accessibility before catching the media keys"));

    // Caught again; the key-up of the key swallowed before passes, since the set
    // was emptied with the tap.
    accessibility.trusted = true;
    scheduler.advance(2.0);
    ASSERT_TRUE(tap.installed);
    EXPECT_FALSE(tap.release(soundUp));

    // Found by the notification, at once.
    accessibility.trusted = false;
    // A loss is acted on directly, unlike a grant, which is followed by a 0.5 s wait.
    accessibility.postTrustNotification();
    EXPECT_FALSE(tap.installed);
}

TEST_F(MediaKeyControllerTest, TrustThatCannotBeLostIsNotReChecked) {
    accessibility.canLose = false;
    controller().setEnabled(true);
    ASSERT_TRUE(tap.installed);
    EXPECT_EQ(scheduler.pendingCount(), 0u); // nothing wakes the process to re-check
    accessibility.canLose = true;
    controller().setEnabled(false);
    // After a quiet minute: a catch said as it comes makes no timer of the log's.
    scheduler.advance(MediaKeyController::logPeriod);
    controller().setEnabled(true);
    // The single timer is the repeated trust check, which is needed again now that trust can be
    // lost.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST_F(MediaKeyControllerTest, ADisabledTapIsEnabledAgainOrReplaced) {
    controller().setEnabled(true);
    ASSERT_TRUE(tap.installed);

    // Too slow once: enabled in place.
    EXPECT_FALSE(tap.deliver(EventType::disabledByTimeout));
    // A timeout with trust intact needs no new install, so only the enable count moves.
    EXPECT_EQ(tap.enableCount, 1);
    EXPECT_EQ(tap.installCount, 1);

    // Taken away from outside: removed after the handler returned, then caught
    // anew.
    EXPECT_FALSE(tap.deliver(EventType::disabledByUserInput));
    // The count has not moved yet: the handler only posts the work, since the tap must not be
    // removed while it is still delivering an event. Running the posted events completes it.
    EXPECT_EQ(tap.installCount, 1);
    processPostedEvents();
    EXPECT_TRUE(tap.installed);
    EXPECT_EQ(tap.installCount, 2);

    // Too slow without trust: treated as lost trust.
    accessibility.trusted = false;
    // Trust is checked before the tap is enabled again, so the enable count stays at 1 and the tap
    // is removed instead.
    tap.deliver(EventType::disabledByTimeout);
    EXPECT_EQ(tap.enableCount, 1);
    processPostedEvents();
    EXPECT_FALSE(tap.installed);
}

TEST_F(MediaKeyControllerTest, WithoutAnX11SessionItStaysInertAndSaysSoOnce) {
    tap.available = false;
    LogCapture log;
    controller().setEnabled(true);
    controller().setEnabled(false);
    controller().setEnabled(true);
    EXPECT_EQ(tap.installCount, 0);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // Enabled twice but said once. No timer runs either, so the controller does not wait for a
    // display to turn up.
    EXPECT_EQ(log.lines.filter("No X11 display").size(), 1);
}

TEST_F(MediaKeyControllerTest, DestroyingTheControllerRemovesTapTimersAndObservers) {
    controller().setEnabled(true);
    destroy();
    EXPECT_FALSE(tap.installed);

    tap.nextResult = Result::notTrusted;
    // A second controller, this time destroyed while it waits, when there are timers rather than a
    // tap to clean up.
    controller().setEnabled(true);
    EXPECT_GT(scheduler.pendingCount(), 0u);
    destroy();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // An observer left behind would be called on a destroyed controller; a grant would also start
    // a new timer, which the count below would show.
    accessibility.postTrustNotification(); // nobody left to tell
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(MediaKeyController::signingIdentity(), "unsigned");
}

// MARK: key handling

TEST_F(MediaKeyControllerTest, BrightnessKeysStepOnTheGridAndShowTheLevel) {
    struct Case {
        float from;
        qint64 key;
        MediaKeyTap::Modifiers modifiers;
        float to;
    };
    // A step goes to the next multiple of 1/16, not simply 1/16 further: 0.30 goes up to 5/16 =
    // 0.3125 and down to 4/16 = 0.25. A level within a hair of a grid point counts as on it:
    // 0.49997 is taken as 0.5 and moves on to 0.5625, while 0.4999 only reaches 0.5. Option with
    // shift steps by 1/64, shift alone by a full step. At either end the level stays put, but the
    // key is still swallowed and the level shown.
    const Case cases[] = {
        {0.30f, brightnessUp, {}, 0.3125f},
        {0.30f, brightnessDown, {}, 0.25f},
        {0.5f, brightnessUp, {}, 0.5625f},
        {0.5f, brightnessDown, {}, 0.4375f},
        {0.49997f, brightnessUp, {}, 0.5625f},
        {0.4999f, brightnessUp, {}, 0.5f},
        {1.0f, brightnessUp, {}, 1.0f},
        {0.0f, brightnessDown, {}, 0.0f},
        {0.5f, brightnessUp, optionShift, 0.515625f},
        {0.5f, brightnessDown, optionShift, 0.484375f},
        {0.5f, brightnessUp, shift, 0.5625f},
    };
    controller().setEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " key " << c.key);
        brightness.level = c.from;
        // Several cases end at the same level, so what the last one showed must go first or it
        // could pass for this one's result.
        activities.hide();
        EXPECT_TRUE(tap.press(c.key, c.modifiers));
        EXPECT_FLOAT_EQ(brightness.level, c.to);
        EXPECT_EQ(shown(), TransientActivity::brightness(c.to));
        EXPECT_TRUE(tap.release(c.key, c.modifiers));
        EXPECT_FALSE(tap.release(c.key, c.modifiers)); // swallowed once only
    }
}

TEST_F(MediaKeyControllerTest, LevelKeysThatCannotBeCarriedOutGoToTheSystem) {
    controller().setEnabled(true);
    // The first entry breaks nothing; its modifiers alone make the press fail. The others break
    // the display after its keys were caught, so the failure is met when the key is pressed.
    const std::vector<std::pair<const char*, std::function<void()>>> failures{
        {"option alone", [] {}},
        {"no built-in display", [this] { brightness.display.reset(); }},
        {"unreadable brightness", [this] { brightness.readFails = true; }},
        {"brightness not set", [this] { brightness.writeFails = true; }},
    };
    for (const auto& [name, breakIt] : failures) {
        SCOPED_TRACE(name);
        // Back to a working display with no writes counted, so that each failure is tested by
        // itself.
        brightness = {};
        breakIt();
        const auto modifiers =
            std::string(name) == "option alone" ? option : MediaKeyTap::Modifiers{};
        EXPECT_FALSE(tap.press(brightnessUp, modifiers));
        EXPECT_FALSE(tap.release(brightnessUp, modifiers));
        EXPECT_EQ(brightness.writes, 0);
        EXPECT_EQ(shown(), std::nullopt);
    }
    EXPECT_FALSE(tap.press(soundUp, option));
    EXPECT_EQ(shown(), std::nullopt);
}

// Where the tap grabs the keys (X11), a key that cannot be carried out reaches no other
// program: the level is shown as it stands, so the press is not lost without a trace.
TEST_F(MediaKeyControllerTest, GrabbedLevelKeysThatFailShowTheUnchangedLevel) {
    // Tells the controller that a declined key goes nowhere, as with an X11 grab. The press still
    // returns false, but now the controller has to show something.
    tap.passesDeclined = false;
    controller().setEnabled(true);
    brightness.level = 0.5f;
    brightness.writeFails = true;
    // Pressed twice with the activity hidden in between, so the level must be shown for every
    // failed press and not just the first.
    for (int press = 0; press < 2; ++press) {
        activities.hide();
        EXPECT_FALSE(tap.press(brightnessUp));
        EXPECT_EQ(shown(), TransientActivity::brightness(0.5f));
    }
    brightness.readFails = true; // nothing to show, only the log
    activities.hide();
    EXPECT_FALSE(tap.press(brightnessUp));
    EXPECT_EQ(shown(), std::nullopt);

    // No output at all: no level to show.
    audio.defaultDevice.reset();
    // Lets the cached output expire; before that the volume would still seem to be there.
    scheduler.advance(1.1);
    activities.hide();
    EXPECT_FALSE(tap.press(soundDown));
    EXPECT_EQ(shown(), std::nullopt);
}

TEST_F(MediaKeyControllerTest, VolumeKeysStepTheOutputAndMuteShowsSilent) {
    controller().setEnabled(true);
    EXPECT_TRUE(tap.press(soundUp));
    EXPECT_EQ(shown(), TransientActivity::volume(0.5625f, false));
    EXPECT_TRUE(tap.release(soundUp));
    // Held down: every repeated key-down steps.
    EXPECT_TRUE(tap.press(soundDown, {}, false));
    EXPECT_TRUE(tap.press(soundDown, {}, true));
    // Two steps down from 0.5625: to 0.5, then to 0.4375. The fine step that follows adds 1/64 and
    // gives 0.453125.
    EXPECT_EQ(shown(), TransientActivity::volume(0.4375f, false));
    EXPECT_TRUE(tap.press(soundUp, optionShift));
    EXPECT_EQ(shown(), TransientActivity::volume(0.453125f, false));

    EXPECT_TRUE(tap.press(mute));
    // Mute toggles: the first press silences the output and the second brings the sound back, each
    // with its own activity.
    EXPECT_EQ(shown(), TransientActivity::silent(true));
    EXPECT_TRUE(tap.press(mute));
    EXPECT_EQ(shown(), TransientActivity::silent(false));

    // Without an output the keys go to the system.
    audio.defaultDevice.reset();
    scheduler.advance(1.1); // past the volume controller's cache
    activities.hide();
    EXPECT_FALSE(tap.press(soundUp));
    EXPECT_FALSE(tap.press(mute));
    EXPECT_EQ(shown(), std::nullopt);
}

TEST_F(MediaKeyControllerTest, MediaKeysAreReportedOnTheirFirstKeyDownAndNeverSwallowed) {
    controller().setEnabled(true);
    EXPECT_FALSE(tap.press(play));
    // A repeat, as from a key held down. It is left out of the reports, or holding play would keep
    // toggling playback.
    EXPECT_FALSE(tap.press(play, {}, true));
    EXPECT_FALSE(tap.release(play));
    EXPECT_FALSE(tap.press(next));
    EXPECT_FALSE(tap.press(fast));
    EXPECT_FALSE(tap.press(previous));
    EXPECT_FALSE(tap.press(rewind));
    // Five reports for five first key-downs: fast counts as next and rewind as previous, while the
    // repeat and the release add nothing.
    EXPECT_EQ(mediaKeys, (std::vector<MediaKey>{MediaKey::playPause, MediaKey::next, MediaKey::next,
                                                MediaKey::previous, MediaKey::previous}));
    // The callback may be empty; the key must then pass without a call.
    controller().onMediaKey = nullptr;
    EXPECT_FALSE(tap.press(play));
    EXPECT_EQ(shown(), std::nullopt);
}

TEST_F(MediaKeyControllerTest, UnknownKeysAreLoggedOnKeyDownAndPassed) {
    controller().setEnabled(true);
    LogCapture log;
    EXPECT_FALSE(tap.press(21));
    EXPECT_FALSE(tap.release(21));
    EXPECT_FALSE(tap.press(5));
    // Two lines for two key-downs; the release of 21 adds none.
    EXPECT_EQ(log.lines.filter("Unhandled system key").size(), 2);
    EXPECT_TRUE(log.contains("Unhandled system key 21"));
}

} // namespace
