// The controller on real parts: an X server with XTest, a PulseAudio server
// with a null sink, a backlight tree in a folder and logind on a private system
// bus.
#include "agents/LogCapture.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAudioHardware.h"
#include "fakes/FakeDisplayBrightness.h"
#include "fakes/FakeMediaKeyTap.h"
#include "platform/linux/LogindBacklight.h"
#include "platform/linux/PulseAudioHardware.h"
#include "platform/linux/X11MediaKeyTap.h"
#include "status/MediaKeyController.h"
#include "status/SystemVolume.h"
#include "support/FakeLogind.h"
#include "support/ManualScheduler.h"
#include "support/PrivateBus.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"
#include "support/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs the controller with a real key tap and real audio hardware, while time, trust and the
// display stay under the test's control. Keys typed through XTest reach the tap by way of the X
// server, so results arrive asynchronously and have to be waited for.
class MediaKeysOnX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pulse.isRunning());
        // A known start on the step grid: the tests expect one step up from 50% to end at 56%.
        pulse.pactl({"set-sink-volume", "velmora_test_sink", "50%"});
        const QString problem = xvfb.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        keyboard = std::make_unique<XTestKeyboard>(xvfb.display());
        tap = std::make_unique<X11MediaKeyTap>(xvfb.display());
        audio = std::make_unique<PulseAudioHardware>();
        SystemVolume::useHardware(audio.get());
        // Without a display there is nothing for the brightness keys to act on, so these tests
        // deal with the volume keys alone.
        brightness.display.reset();
        controller = std::make_unique<MediaKeyController>(
            activities,
            MediaKeyController::Platform{*tap, accessibility, brightness, *audio, scheduler});
        controller->onStillWaiting = [this] { ++stillWaiting; };
    }
    void TearDown() override {
        // The controller goes first, while the audio hardware it refers to is still registered and
        // alive; the global pointer is cleared before the audio member is destroyed.
        controller.reset();
        SystemVolume::useHardware(nullptr);
    }

    QString sinkVolume() const { return pulse.pactl({"get-sink-volume", "velmora_test_sink"}); }
    // Waits, since a typed key comes back through the X server. It accepts any volume activity, so
    // the exact level needs its own check.
    bool showsVolume() const {
        return waitUntil([&] {
            return activities.current.get() &&
                   activities.current.get()->is<TransientActivity::Volume>();
        });
    }

    PrivatePulseServer pulse;
    XvfbServer xvfb;
    std::unique_ptr<XTestKeyboard> keyboard;
    std::unique_ptr<X11MediaKeyTap> tap;
    std::unique_ptr<PulseAudioHardware> audio;
    ManualScheduler scheduler;
    ActivityCenter activities{scheduler};
    FakeAccessibility accessibility;
    FakeDisplayBrightness brightness;
    std::unique_ptr<MediaKeyController> controller;
    int stillWaiting = 0;
};

TEST_F(MediaKeysOnX11Test, AVolumeKeyPressStepsTheSinkAndShowsTheLevel) {
    controller->setEnabled(true);
    ASSERT_TRUE(tap->isInstalled());
    // The volume keys are ours now.
    EXPECT_FALSE(keyboard->grab(XTestKeyboard::raiseVolume));

    keyboard->type(XTestKeyboard::raiseVolume);
    ASSERT_TRUE(showsVolume());
    // One step is 1/16, so 0.5 becomes 0.5625. The sink reports whole percents, which makes 56.25%
    // read as 56%.
    EXPECT_EQ(activities.current.get(), TransientActivity::volume(0.5625f, false));
    EXPECT_TRUE(waitUntil([&] { return sinkVolume().contains("56%"); }))
        << sinkVolume().toStdString();

    controller->setEnabled(false);
    // A grab by another client succeeds only if the tap has given up its own, so this shows that
    // disabling frees the key.
    EXPECT_TRUE(keyboard->grab(XTestKeyboard::raiseVolume));
}

TEST_F(MediaKeysOnX11Test, AKeyHeldByAnotherProgramWaitsWhileTheOthersAreCaught) {
    // X refuses a grab per key and modifier combination, so holding the bare key is enough to make
    // the controller's own grab of mute fail. The tap then counts as installed for the remaining
    // keys, while isCatching stays false until it has them all.
    ASSERT_TRUE(keyboard->grab(XTestKeyboard::mute)); // bare mute only
    LogCapture log;
    controller->setEnabled(true);
    ASSERT_TRUE(tap->isInstalled());
    EXPECT_FALSE(controller->isCatching());
    EXPECT_TRUE(log.contains("Keys held by another app, caught once it lets them go: mute"));
    EXPECT_FALSE(log.contains("Waiting for Accessibility"));

    // The free keys are ours at once.
    keyboard->type(XTestKeyboard::raiseVolume);
    ASSERT_TRUE(showsVolume());
    EXPECT_TRUE(waitUntil([&] { return sinkVolume().contains("56%"); }))
        << sinkVolume().toStdString();

    // The held key is tried on the retry schedule; the notice comes once, after 25 s.
    scheduler.advance(24.0);
    EXPECT_EQ(stillWaiting, 0);
    scheduler.advance(1.0);
    EXPECT_EQ(stillWaiting, 1);
    // By now the mute key has been retried several times, and each failure could have repeated the
    // line.
    EXPECT_EQ(log.lines.filter("held by another app").size(), 1) << "said once, not per retry";

    keyboard->ungrab(XTestKeyboard::mute);
    // Two seconds is one whole retry interval, so an attempt falls within it wherever the schedule
    // stands.
    scheduler.advance(2.0);
    ASSERT_TRUE(controller->isCatching());
    EXPECT_TRUE(log.contains("Catching the media keys"));
    keyboard->type(XTestKeyboard::mute);
    EXPECT_TRUE(waitUntil([&] {
        return activities.current.get() &&
               activities.current.get()->is<TransientActivity::Silent>();
    }));
    // Catching ended the waiting period, so even ten more minutes must not bring a second notice.
    scheduler.advance(600.0);
    EXPECT_EQ(stillWaiting, 1);
}

// Runs the controller on the real backlight code, with a folder as the device tree and a fake
// logind on a private bus as the one that sets levels. Keys come straight from a fake tap, so a
// press is handled before the call returns and nothing has to be waited for.
class BrightnessKeysTest : public ::testing::Test {
protected:
    // The files and logind must be there before the controller is enabled, because the brightness
    // keys are caught only when there is a display to act on.
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning());
        QDir(tree.path()).mkpath("intel_backlight");
        write("max_brightness", "400\n");
        write("brightness", "120\n");
        logind = std::make_unique<FakeLogind>(bus.connect(), tree.path());
        ASSERT_TRUE(logind->isRegistered());
        controller.setEnabled(true);
        ASSERT_TRUE(tap.installed);
        ASSERT_TRUE(tap.installed->caught.contains(brightnessUp));
    }
    void write(const QString& file, const QByteArray& text) {
        QFile out(tree.path() + "/intel_backlight/" + file);
        // An ASSERT in a helper leaves only the helper; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
    }
    // Reads the file itself rather than asking the backlight, so it shows what was really stored.
    // A file that cannot be opened gives an empty result, which matches no expected level.
    QByteArray level() const {
        QFile in(tree.path() + "/intel_backlight/brightness");
        return in.open(QIODevice::ReadOnly) ? in.readAll().trimmed() : QByteArray();
    }

    static constexpr qint64 brightnessUp = 2;
    QTemporaryDir tree;
    PrivateBus bus{PrivateBus::Kind::system};
    std::unique_ptr<FakeLogind> logind;
    // Members are built in the order they are declared: the tree and the bus must stand above this
    // line, and the controller, which refers to the others, must stay last.
    LogindBacklight backlight{tree.path(), bus.connect()};
    ManualScheduler scheduler;
    ActivityCenter activities{scheduler};
    FakeMediaKeyTap tap;
    FakeAccessibility accessibility;
    FakeAudioHardware audio; // no output
    MediaKeyController controller{
        activities, MediaKeyController::Platform{tap, accessibility, backlight, audio, scheduler}};
};

TEST_F(BrightnessKeysTest, ABrightnessKeyStepsTheBacklightThroughLogind) {
    EXPECT_TRUE(tap.press(brightnessUp)); // 120 of 400 is 0.3: up to 0.3125
    // The level goes to logind in the device's own units: 0.3125 of 400 is 125.
    EXPECT_EQ(logind->calls(), QStringList{"backlight intel_backlight 125"});
    EXPECT_EQ(level(), "125");
    EXPECT_EQ(activities.current.get(), TransientActivity::brightness(0.3125f));
}

TEST_F(BrightnessKeysTest, BadBacklightFilesAndAMissingLogindKeepTheLastGoodLevel) {
    // A good press first, which leaves the level at 125 and one call on record. Hiding its
    // activity lets the later checks tell that the failed presses show nothing.
    EXPECT_TRUE(tap.press(brightnessUp));
    EXPECT_TRUE(tap.release(brightnessUp));
    activities.hide();

    // A level file with garbage: nothing is set.
    write("brightness", "garbage\n");
    {
        LogCapture log;
        EXPECT_FALSE(tap.press(brightnessUp));
        EXPECT_TRUE(log.contains("holds no level"));
    }
    // Still the one call from the first press, so the garbage was noticed before logind was asked.
    EXPECT_EQ(logind->calls().size(), 1);
    EXPECT_EQ(activities.current.get(), std::nullopt);

    // logind gone: the backlight keeps its level.
    write("brightness", "125\n");
    // The file is readable again, so this time the press gets past reading and fails at setting
    // the level.
    logind.reset();
    {
        LogCapture log;
        EXPECT_FALSE(tap.press(brightnessUp));
        EXPECT_TRUE(log.contains("logind did not set the brightness"));
    }
    // The next step up would have been 0.375, or 150; the file still holds 125 because nothing but
    // logind writes it.
    EXPECT_EQ(level(), "125");
    EXPECT_EQ(activities.current.get(), std::nullopt);
}

} // namespace
