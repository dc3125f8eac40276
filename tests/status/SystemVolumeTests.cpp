/*
 * Checks how SystemVolume finds the controls of an output, reads and writes its level, and mutes
 * it, all on a fake device kept in memory. The fixture installs the fake before each test;
 * output() then gives a description of the device that state(), setLevel() and setMuted() take
 * back. Between these calls the tests change the fake directly, as another program or a failing
 * device would, and then check its channel values or its log of writes. A device muted through its
 * volume has its level remembered between calls, outside the description, so the order of the
 * calls matters in those tests.
 */
#include "status/SystemVolume.h"

#include "fakes/FakeAudioHardware.h"

#include <gtest/gtest.h>

using namespace velmora;
using test::FakeAudioHardware;
using Control = SystemVolume::Control;
using Mute = SystemVolume::Mute;

namespace {

class SystemVolumeTest : public testing::Test {
protected:
    void SetUp() override { SystemVolume::useHardware(&hardware); }
    void TearDown() override { SystemVolume::useHardware(nullptr); }

    // Device 7: left/right volumes and no mute control of its own.
    SystemVolume::Output withoutMute(float left, float right) {
        hardware.devicesByID[7] = FakeAudioHardware::stereoDevice("speakers", left, right);
        // The stereo device comes with a mute control; without one, setMuted() has to work through
        // the volume.
        hardware.device(7).mutes.clear();
        hardware.defaultDevice = 7;
        return *SystemVolume::output();
    }

    FakeAudioHardware hardware;
};

} // namespace

TEST_F(SystemVolumeTest, DiscoveryListsTheUsableControlsInOrderOfPreference) {
    auto device = FakeAudioHardware::stereoDevice("dac");
    // Each control gets a level of its own, so the level reported tells which control was read.
    device.virtualMain = FakeAudioHardware::Volume{0.3f};
    device.volumes[0] = {0.4f};
    hardware.devicesByID[3] = device;
    hardware.defaultDevice = 3;
    const auto output = SystemVolume::output();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->volume, (std::vector<Control>{Control::virtualMain(), Control::mainScalar(),
                                                    Control::channels({1, 2})}));
    EXPECT_EQ(output->mute, Mute::main());
    EXPECT_EQ(output->uid, "dac");
    EXPECT_FLOAT_EQ(SystemVolume::state(*output).level, 0.3f) << "the first control that answers";

    // The description was taken earlier and still lists this control. state() passes over it, as
    // it no longer answers, and reads 0.4 from the next.
    hardware.device(3).virtualMain->value.reset();
    EXPECT_FLOAT_EQ(SystemVolume::state(*output).level, 0.4f);
}

TEST_F(SystemVolumeTest, ChannelsAreProbedWhenTheStereoPairCannotBeSet) {
    // Channels are probed from 1 up to the channel count, held between 2 and 16. A count of 6
    // finds 3 to 6 but not 7, and a count of 40 finds 16 but not 17.
    struct Case {
        std::optional<quint32> count;
        std::vector<quint32> settable;
        std::vector<quint32> found;
    };
    const std::vector<Case> cases{
        {6, {3, 4, 5, 6, 7}, {3, 4, 5, 6}}, // up to the channel count
        {std::nullopt, {3}, {}},            // unreadable count: 2
        {1, {2, 3}, {2}},                   // raised to 2
        {40, {16, 17}, {16}},               // at most 16
    };
    for (const Case& c : cases) {
        FakeAudioHardware::Device device;
        device.uid = "multi";
        device.stereo = std::pair<quint32, quint32>{20, 21}; // never settable
        for (quint32 channel : c.settable)
            device.volumes[channel] = {0.5f};
        device.channelCount = c.count;
        // In the second case no volume channel is found; without this mute control the device
        // would be no output at all and the assertion below would fail.
        device.mutes[0] = {};
        hardware.devicesByID[4] = device;
        const auto output = SystemVolume::output(4);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->volume, c.found.empty()
                                      ? std::vector<Control>{}
                                      : std::vector<Control>{Control::channels(c.found)});
    }
}

TEST_F(SystemVolumeTest, MuteOnlyDevicesAndDevicesWithoutAnIdentifier) {
    FakeAudioHardware::Device muteOnly;
    // Mutes on channels 1 and 2 without any volume there, so there is no volume channel for them
    // to go with.
    muteOnly.mutes[1] = {};
    muteOnly.mutes[2] = {};
    muteOnly.stereo = std::pair<quint32, quint32>{1, 2};
    hardware.devicesByID[9] = muteOnly;
    hardware.defaultDevice = 9;
    EXPECT_FALSE(SystemVolume::output()) << "channel mutes count on volume channels only";

    hardware.device(9).mutes[0] = {};
    const auto output = SystemVolume::output();
    ASSERT_TRUE(output) << "a mute control alone is enough";
    EXPECT_TRUE(output->volume.empty());
    EXPECT_EQ(output->mute, Mute::main());
    // The device was given no UID, so its number stands in for one.
    EXPECT_EQ(output->uid, "9");
    // With no volume control to read, the level is 0.
    EXPECT_EQ(SystemVolume::state(*output), (SystemVolume::State{0, false}));

    hardware.defaultDevice = 0;
    EXPECT_FALSE(SystemVolume::output());
}

TEST_F(SystemVolumeTest, ChannelWritesKeepTheBalance) {
    struct Case {
        float left, right, level;
        float wantLeft, wantRight;
    };
    // The loudest channel gets the wanted level and the others keep their ratio to it. For 0 and
    // 0.6 set to 0.3 the factor is 0.5, so the silent channel stays at 0.
    const std::vector<Case> cases{
        {0.8f, 0.4f, 0.5f, 0.5f, 0.25f},
        {0.01f, 0.01f, 0.5f, 0.5f, 0.5f},
        {0.0f, 0.6f, 0.3f, 0.0f, 0.3f},
    };
    for (const Case& c : cases) {
        hardware.devicesByID[1] = FakeAudioHardware::stereoDevice("dac", c.left, c.right);
        // write() returns the level the device kept, which may differ from the one asked for on a
        // device that rounds.
        const auto kept = SystemVolume::write(c.level, Control::channels({1, 2}), 1);
        ASSERT_TRUE(kept);
        EXPECT_FLOAT_EQ(*kept, c.level);
        EXPECT_FLOAT_EQ(hardware.channel(1, 1), c.wantLeft);
        EXPECT_FLOAT_EQ(hardware.channel(1, 2), c.wantRight);
    }
}

TEST_F(SystemVolumeTest, AChannelThatCannotBeReadIsLeftAsItIs) {
    hardware.devicesByID[1] = FakeAudioHardware::stereoDevice("dac", 0.8f, 0.4f);
    // Without a value this channel has no known ratio to the other, so no level can be worked out
    // for it.
    hardware.device(1).volumes[2].value.reset();
    EXPECT_TRUE(SystemVolume::write(0.5f, Control::channels({1, 2}), 1));
    EXPECT_EQ(hardware.writes(), QStringList{"1:1=0.5"})
        << "the unreadable channel is not silenced";
}

TEST_F(SystemVolumeTest, ALevelCountsAsKeptWithinTheThreshold) {
    auto device = FakeAudioHardware::stereoDevice("dac");
    device.volumes[0] = {0.5f};
    device.snap = 0.03f; // keeps 0.51 as 0.51, but 0.525 as 0.54
    hardware.devicesByID[1] = device;
    hardware.defaultDevice = 1;
    const auto output = *SystemVolume::output();
    EXPECT_TRUE(SystemVolume::setLevel(0.51f, output));
    // The main control kept the level, so the channels are not tried. An entry reads
    // device:element=level.
    EXPECT_EQ(hardware.writes(), QStringList{"1:0=0.51"});

    // Both channels start equal, so the write that falls through to them asks the same 0.54 of
    // each.
    hardware.device(1).volumes[1].value = 0.5f;
    hardware.device(1).volumes[2].value = 0.5f;
    hardware.device(1).snap = 0.1f; // 0.54 comes back as 0.5: the next control is tried
    // The channels also round 0.54 to 0.5, and being 0.04 off counts as not kept, so no control is
    // left and the call fails.
    EXPECT_FALSE(SystemVolume::setLevel(0.54f, output));
    // One write from the first call, then one to the main control and two to the channels.
    EXPECT_EQ(hardware.writes().size(), 4) << "main, then both channels";
}

TEST_F(SystemVolumeTest, MutingByVolumeRemembersTheLevelAndGivesItBack) {
    const auto output = withoutMute(0.6f, 0.6f);
    EXPECT_TRUE(SystemVolume::setMuted(true, output));
    EXPECT_FLOAT_EQ(hardware.channel(7, 1), 0.0f);
    // The channels are at 0 now; the 0.6 comes from the remembered level.
    EXPECT_EQ(SystemVolume::state(output), (SystemVolume::State{0.6f, true}));
    // A second mute must not remember the present 0, or unmuting would give silence back.
    EXPECT_TRUE(SystemVolume::setMuted(true, output)) << "already quieted";

    EXPECT_TRUE(SystemVolume::setLevel(0.3f, output)) << "only the remembered level changes";
    EXPECT_FLOAT_EQ(hardware.channel(7, 1), 0.0f);
    EXPECT_EQ(SystemVolume::state(output), (SystemVolume::State{0.3f, true}));

    EXPECT_TRUE(SystemVolume::setMuted(false, output));
    EXPECT_FLOAT_EQ(hardware.channel(7, 1), 0.3f);
    EXPECT_EQ(SystemVolume::state(output), (SystemVolume::State{0.3f, false}));
    // Unmuting used up the remembered level, and the device has no mute control, so there is
    // nothing left to undo.
    EXPECT_FALSE(SystemVolume::setMuted(false, output)) << "not muted through us";
}

// A level of 0.01 already counts as silent, so the device is left alone, but the level is still
// remembered and the state says muted.
TEST_F(SystemVolumeTest, MutingAQuietDeviceWritesNothing) {
    const auto output = withoutMute(0.01f, 0.01f);
    EXPECT_TRUE(SystemVolume::setMuted(true, output));
    EXPECT_TRUE(hardware.writes().isEmpty());
    EXPECT_EQ(SystemVolume::state(output), (SystemVolume::State{0.01f, true}));
}

TEST_F(SystemVolumeTest, RaisingTheVolumeElsewhereForgetsTheRememberedLevel) {
    const auto output = withoutMute(0.6f, 0.6f);
    ASSERT_TRUE(SystemVolume::setMuted(true, output));
    // Sets the fake's value directly, as a change from outside would. One audible channel is
    // enough to end the muted state, and its 0.4 is the level.
    hardware.device(7).volumes[1].value = 0.4f;
    EXPECT_EQ(SystemVolume::state(output), (SystemVolume::State{0.4f, false}));
    EXPECT_FALSE(SystemVolume::quieted(output));
}

TEST_F(SystemVolumeTest, UnmutingGivesEachChannelItsOwnLevelBack) {
    const auto output = withoutMute(0.8f, 0.4f);
    ASSERT_TRUE(SystemVolume::setMuted(true, output));
    EXPECT_FLOAT_EQ(hardware.channel(7, 2), 0.0f);
    ASSERT_TRUE(SystemVolume::setMuted(false, output));
    EXPECT_FLOAT_EQ(hardware.channel(7, 1), 0.8f);
    EXPECT_FLOAT_EQ(hardware.channel(7, 2), 0.4f);

    ASSERT_TRUE(SystemVolume::setMuted(true, output));
    // The remembered loudest level goes from 0.8 to 0.4, a factor of 0.5, so unmuting brings the
    // right channel back at 0.2 instead of 0.4.
    ASSERT_TRUE(SystemVolume::setLevel(0.4f, output));
    ASSERT_TRUE(SystemVolume::setMuted(false, output));
    EXPECT_FLOAT_EQ(hardware.channel(7, 1), 0.4f)
        << "a level changed while muted keeps the balance";
    EXPECT_FLOAT_EQ(hardware.channel(7, 2), 0.2f);
}

TEST_F(SystemVolumeTest, AFailedUnmuteKeepsTheRememberedLevel) {
    const auto output = withoutMute(0.6f, 0.6f);
    ASSERT_TRUE(SystemVolume::setMuted(true, output));
    // With neither channel settable the level cannot be given back. It has to stay remembered, so
    // that the retry below still finds 0.6.
    hardware.device(7).volumes[1].settable = false;
    hardware.device(7).volumes[2].settable = false;
    EXPECT_FALSE(SystemVolume::setMuted(false, output));
    EXPECT_EQ(SystemVolume::state(output), (SystemVolume::State{0.6f, true}))
        << "still silent, so still reported muted, with the user's level";
    hardware.device(7).volumes[1].settable = true;
    hardware.device(7).volumes[2].settable = true;
    EXPECT_TRUE(SystemVolume::setMuted(false, output));
    EXPECT_FLOAT_EQ(hardware.channel(7, 1), 0.6f);
}

TEST_F(SystemVolumeTest, AMuteControlThatDoesNotTakeFallsBackToTheVolume) {
    hardware.devicesByID[2] = FakeAudioHardware::stereoDevice("usb", 0.6f, 0.6f);
    // The control is there but does not change when set. setMuted() must notice this and silence
    // the channels instead.
    hardware.device(2).mutes[0].takes = false;
    hardware.defaultDevice = 2;
    const auto output = *SystemVolume::output();
    EXPECT_TRUE(SystemVolume::setMuted(true, output));
    EXPECT_FLOAT_EQ(hardware.channel(2, 1), 0.0f);
    EXPECT_EQ(SystemVolume::state(output), (SystemVolume::State{0.6f, true}));

    hardware.device(2).mutes[0].takes = true;
    EXPECT_TRUE(SystemVolume::setMuted(false, output)) << "the mute control works again";
    EXPECT_FALSE(SystemVolume::quieted(output)) << "and the remembered level is dropped";
}

TEST_F(SystemVolumeTest, ChannelMutesMustAllAgree) {
    auto device = FakeAudioHardware::stereoDevice("dac");
    // There is no mute on the main element, so discovery takes the mutes of the two volume
    // channels.
    device.mutes = {{1, {}}, {2, {}}};
    hardware.devicesByID[5] = device;
    const auto output = *SystemVolume::output(5);
    EXPECT_EQ(output.mute, Mute::channels({1, 2}));
    EXPECT_TRUE(SystemVolume::setMuted(true, output));
    EXPECT_TRUE(SystemVolume::state(output).isMuted);
    // With one channel audible again the device no longer counts as muted.
    hardware.device(5).mutes[2].value = false;
    EXPECT_FALSE(SystemVolume::state(output).isMuted);
}
