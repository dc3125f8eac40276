/*
 * Drives VolumeController against a fake two-channel device and a clock moved by hand. A step
 * returns the new State at once while a writer sets the channels in the background, so tests wait
 * for written() before reading channels or changing the device. Moving the scheduler decides
 * whether the next press uses the remembered level or reads the device again. The expected numbers
 * start from the fake's level of 0.5, or 8/16.
 */
#include "status/VolumeController.h"

#include "fakes/FakeAudioHardware.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace velmora;
using test::FakeAudioHardware;
using State = SystemVolume::State;

namespace {

class VolumeControllerTest : public testing::Test {
protected:
    void SetUp() override {
        SystemVolume::useHardware(&hardware);
        hardware.devicesByID[1] = FakeAudioHardware::stereoDevice("speakers");
        hardware.defaultDevice = 1;
    }
    void TearDown() override {
        // The controller goes while the fake is still installed, so its destructor never runs with
        // the hardware unset.
        controller.reset();
        SystemVolume::useHardware(nullptr);
    }

    void setBoth(float level) {
        hardware.device(1).volumes[1].value = level;
        hardware.device(1).volumes[2].value = level;
    }
    // Waits until the writer has written `count` channel levels and gone idle.
    bool written(int count) {
        // The count is a running total for the whole test, and one stereo step adds two, hence the
        // `before + 2` in callers.
        return test::waitUntil(
            [&] { return hardware.writes().size() >= count && !controller->isWriting(); });
    }

    FakeAudioHardware hardware;
    test::ManualScheduler scheduler;
    std::unique_ptr<VolumeController> controller = std::make_unique<VolumeController>(scheduler);
};

} // namespace

TEST(VolumeStepTest, StepsMoveToTheNextGridPointInTheirDirection) {
    struct Case {
        float level, delta, want;
    };
    // Levels between grid points go to the neighbour: 0.515625 is 8.25 sixteenths, so up gives
    // 9/16 and down 8/16. The last two rows are off by 0.00005 and count as being on the point, so
    // they move a full step.
    const std::vector<Case> cases{
        {0.5f, 1 / 16.f, 0.5625f},
        {0.5f, -1 / 16.f, 0.4375f},
        {0.515625f, 1 / 16.f, 0.5625f},
        {0.515625f, -1 / 16.f, 0.5f},
        {0.5f, 1 / 64.f, 0.515625f},
        {1.0f, 1 / 16.f, 1.0f},
        {0.0f, -1 / 16.f, 0.0f},
        {0.5f + 0.00005f, 1 / 16.f, 0.5625f},
        {0.5625f - 0.00005f, -1 / 16.f, 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(VolumeController::stepped(c.level, c.delta), c.want)
            << c.level << " by " << c.delta;
    }
}

TEST_F(VolumeControllerTest, StepsAnswerAtOnceAndWriteTheNewLevel) {
    const auto state = controller->step(1 / 16.f);
    EXPECT_EQ(state, (State{0.5625f, false}));
    ASSERT_TRUE(written(2));
    EXPECT_FLOAT_EQ(hardware.channel(1, 1), 0.5625f);
    EXPECT_FLOAT_EQ(hardware.channel(1, 2), 0.5625f);

    scheduler.advance(0.5);
    setBoth(0.1f); // changed elsewhere, but the cache is still fresh
    // A fresh read would have snapped 0.1 to 0.125 and given 0.0625.
    EXPECT_EQ(controller->step(-1 / 16.f), (State{0.5f, false}));
}

TEST_F(VolumeControllerTest, ADeviceLevelReadAfterAPauseSnapsToSixteenths) {
    // 0.53 is 8.48 sixteenths and snaps to 0.5; 0.53125 is exactly 8.5 and goes up to 0.5625. The
    // 1/64 is added after that.
    for (const auto& [read, want] :
         std::vector<std::pair<float, float>>{{0.53f, 0.515625f}, {0.53125f, 0.578125f}}) {
        setBoth(read);
        scheduler.advance(2.0);
        const int before = hardware.writes().size();
        EXPECT_FLOAT_EQ(controller->step(1 / 64.f)->level, want) << read;
        ASSERT_TRUE(written(before + 2));
    }
}

TEST_F(VolumeControllerTest, FineStepsAddUpAcrossPauses) {
    for (float want : {0.515625f, 0.53125f, 0.546875f}) {
        // Counted before the step: the writer may be done before the step returns.
        const int before = hardware.writes().size();
        // The controller's own level must not snap after a pause, or 0.515625 would fall back to
        // 0.5 and fine steps would never get further.
        EXPECT_FLOAT_EQ(controller->step(1 / 64.f)->level, want);
        ASSERT_TRUE(written(before + 2));
        scheduler.advance(1.5);
    }
    setBoth(0.3f); // but a change made elsewhere is still read
    EXPECT_FLOAT_EQ(controller->step(1 / 64.f)->level, 0.3125f + 1 / 64.f);
}

TEST_F(VolumeControllerTest, SteppingUpWhileMutedUnmutesFirst) {
    hardware.device(1).mutes[0].value = true;
    EXPECT_EQ(controller->step(-1 / 16.f), (State{0.4375f, true}));
    EXPECT_EQ(controller->step(1 / 16.f), (State{0.5f, false}));
    EXPECT_EQ(hardware.device(1).mutes[0].value, false);
}

TEST_F(VolumeControllerTest, OnADeviceMutedByVolumeStepsChangeOnlyTheLevelToComeBackTo) {
    hardware.device(1).mutes.clear();
    EXPECT_EQ(controller->toggleMute(), (State{0.5f, true}));
    EXPECT_FLOAT_EQ(hardware.channel(1, 1), 0.0f);
    // The channels stay at 0 while the remembered level moves from 0.5 to 0.4375; the second
    // toggle restores it even though the cache has expired.
    EXPECT_EQ(controller->step(-1 / 16.f), (State{0.4375f, true}));
    EXPECT_FLOAT_EQ(hardware.channel(1, 1), 0.0f);
    scheduler.advance(2.0);
    EXPECT_EQ(controller->toggleMute(), (State{0.4375f, false}));
    EXPECT_FLOAT_EQ(hardware.channel(1, 1), 0.4375f);
}

TEST_F(VolumeControllerTest, PressesDuringAWriteCauseOneFurtherWriteOfTheLastLevel) {
    hardware.writeHold.hold();
    controller->step(1 / 16.f);
    ASSERT_TRUE(hardware.writeHold.waitForHeldWrite());
    float last = 0;
    // Ten presses take 0.5625 down by 10/64 to 0.40625, and only that last level may reach the
    // device.
    for (int press = 0; press < 10; ++press)
        last = controller->step(-1 / 64.f)->level;
    hardware.writeHold.release();
    ASSERT_TRUE(written(4));
    EXPECT_EQ(hardware.writes(),
              (QStringList{"1:1=0.5625", "1:2=0.5625", "1:1=" + QString::number(last),
                           "1:2=" + QString::number(last)}));
    EXPECT_EQ(hardware.writeHold.maxInFlight(), 1);
}

TEST_F(VolumeControllerTest, ToggleMuteDropsTheUnwrittenLevelAndWaitsForTheWriteInFlight) {
    hardware.writeHold.hold();
    controller->step(1 / 16.f);
    ASSERT_TRUE(hardware.writeHold.waitForHeldWrite());
    controller->step(1 / 16.f);
    // toggleMute() blocks until the held write ends, so another thread has to release it.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        hardware.writeHold.release();
    });
    EXPECT_EQ(controller->toggleMute(), (State{0.625f, true}));
    releaser.join();
    EXPECT_EQ(hardware.writes(), (QStringList{"1:1=0.5625", "1:2=0.5625"}))
        << "the write in flight finished before the mute; the wanted level was dropped";
    EXPECT_TRUE(test::waitUntil([&] { return !controller->isWriting(); }));
    EXPECT_EQ(hardware.writes().size(), 2);
}

TEST_F(VolumeControllerTest, AFailedWriteMakesTheNextPressReadTheDevice) {
    hardware.device(1).snap = 0.25f; // keeps nothing near 0.5625
    controller->step(1 / 16.f);
    ASSERT_TRUE(written(2));
    hardware.device(1).snap = 0;
    setBoth(0.25f);
    // No time has passed, so a surviving cache would answer 0.625; 0.3125 shows the device was
    // read.
    EXPECT_EQ(controller->step(1 / 16.f), (State{0.3125f, false})) << "no second of waiting";
}

TEST_F(VolumeControllerTest, WithoutAnOutputOrAVolumeControl) {
    hardware.defaultDevice.reset();
    EXPECT_FALSE(controller->step(1 / 16.f));
    EXPECT_FALSE(controller->toggleMute());

    hardware.defaultDevice = 1;
    hardware.device(1).volumes.clear();
    EXPECT_FALSE(controller->step(1 / 16.f)) << "a mute control only";
    EXPECT_EQ(controller->toggleMute(), (State{0, true}));

    hardware.device(1).mutes[0].settable = false;
    // Lets the cached state expire, so that the mute control is looked at again.
    scheduler.advance(2.0);
    EXPECT_FALSE(controller->toggleMute()) << "nothing can change the mute state";
}
