/*
 * Drives AudioOutputController with fake audio hardware, fake sleep notices and time moved by
 * hand, to settle which outputs it lists, which symbol they get, and when newly arrived headphones
 * are greeted. A test first edits the fake's devices or default and then fires the matching
 * notification, because the controller learns of a change through that call. Greetings are
 * collected as strings of name, uid and symbol, so one comparison checks all three. The
 * ConnectionGate, which refuses repeats and devices known from before sleep, is also tested alone
 * with instants chosen by the test.
 */
#include "status/AudioOutputController.h"

#include "fakes/FakeAudioHardware.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

using namespace velmora;
using test::FakeAudioHardware;

namespace {

// Without a uid the name serves as both, which is why many expected greetings repeat the name, as
// in "WH-1000XM4 WH-1000XM4 headphones".
FakeAudioHardware::Device named(const QString& name, quint32 transport,
                                const QString& uid = QString()) {
    FakeAudioHardware::Device device = FakeAudioHardware::stereoDevice(uid.isEmpty() ? name : uid);
    device.name = name;
    device.transport = transport;
    return device;
}

class AudioOutputControllerTest : public testing::Test {
protected:
    // The controller is not built here, so a test can still shape the hardware that the controller
    // finds at launch.
    void SetUp() override {
        hardware.devicesByID[1] = named("Built-in Speakers", Transport::builtIn, "builtin");
        hardware.defaultDevice = 1;
    }

    // The callback is attached after construction, so `greeted` holds what is reported from then
    // on. Hardware prepared before this call counts as present at launch.
    AudioOutputController& start() {
        controller = std::make_unique<AudioOutputController>(hardware, sleep, time.scheduler);
        controller->onHeadphonesConnected = [this](const AudioOutputDevice& device) {
            greeted << device.name + " " + device.uid + " " + device.systemImage;
        };
        return *controller;
    }
    // Headphones appear; `asDefault` makes them the output in the same change.
    void connect(quint32 id, const QString& name, bool asDefault) {
        hardware.devicesByID[id] = named(name, Transport::bluetooth);
        // The default moves before the notification fires, so the controller meets the new device
        // and the new default together. With false, the test has to move the default and fire that
        // change itself.
        if (asDefault) hardware.defaultDevice = id;
        hardware.fireDevices();
    }

    // The controller is handed these three, so they are declared before it and destroyed after it.
    FakeAudioHardware hardware;
    SleepNotifications sleep;
    test::ManualTime time;
    std::unique_ptr<AudioOutputController> controller;
    QStringList greeted;
};

} // namespace

TEST_F(AudioOutputControllerTest, OnlyDevicesAUserCanChooseAreListed) {
    hardware.devicesByID[2] = named("Microphone", Transport::usb);
    // Each device from here on differs from a plain one in one respect. No output streams, hidden,
    // AirPlay, a private aggregate and a missing name each keep a device off the list.
    hardware.device(2).outputStreams = 0;
    hardware.devicesByID[3] = named("Hidden", Transport::unknown);
    hardware.device(3).hidden = true;
    hardware.devicesByID[4] = named("Living Room", Transport::airPlay);
    hardware.devicesByID[5] = named("Private Aggregate", Transport::unknown);
    hardware.device(5).privateAggregate = true;
    hardware.devicesByID[6] = named("Public Aggregate", Transport::unknown);
    hardware.device(6).privateAggregate = false;
    hardware.devicesByID[7] = named("No Identifier", Transport::usb);
    // A missing uid is replaced by the name, so the device stays listed. A missing name, as on
    // device 8, has no such replacement.
    hardware.device(7).uid.reset();
    hardware.devicesByID[8] = named("unnamed", Transport::usb);
    hardware.device(8).name.reset();
    hardware.devicesByID[9] = named("Unreadable Flags", Transport::unknown);
    // Flags that cannot be read do not count against a device: with neither the hidden flag nor
    // the transport known it is still listed.
    hardware.device(9).hidden.reset();
    hardware.device(9).transport.reset();
    hardware.defaultDevice = 4;

    const auto& outputs = start();
    QStringList listed;
    for (const auto& device : outputs.devices())
        listed << device.uid + "|" + device.name;
    EXPECT_EQ(listed,
              (QStringList{"builtin|Built-in Speakers", "Public Aggregate|Public Aggregate",
                           "No Identifier|No Identifier", "Unreadable Flags|Unreadable Flags"}));
    EXPECT_EQ(outputs.currentID(), 4u) << "the default need not be a listed device";

    // An unreadable list empties the devices but leaves the current ID at 4, so the two must be
    // read independently of each other.
    hardware.deviceListReadable = false;
    hardware.fireDevices();
    EXPECT_TRUE(outputs.devices().empty());
    EXPECT_EQ(outputs.currentID(), 4u);
}

TEST_F(AudioOutputControllerTest, SymbolsFollowTheNameThenTheTransport) {
    // The name is tried first: "Headphone Jack" on the built-in transport gives earpods, while
    // "MacBook Speakers" on the same transport falls through to laptopcomputer. Longer names must
    // win over shorter ones, or "AirPods Max" would end up as plain airpods. The two spellings of
    // "Kopfhörer", precomposed and with a combining mark, must match alike.
    const std::vector<std::tuple<QString, quint32, QString>> cases{
        {"AirPods Max", Transport::bluetooth, "airpodsmax"},
        {"Jane's AirPods Pro", Transport::bluetooth, "airpodspro"},
        {"AirPods", Transport::bluetooth, "airpods"},
        {"Beats Studio", Transport::bluetooth, "beats.headphones"},
        {"Externe Kopfhörer", Transport::builtIn, "earpods"},
        {QString::fromUtf8("Externe Kopfho\u0308rer"), Transport::builtIn, "earpods"},
        {"Headphone Jack", Transport::builtIn, "earpods"},
        {"USB Headset", Transport::usb, "earpods"},
        {"Écouteurs", Transport::unknown, "headphones"},
        {"MacBook Speakers", Transport::builtIn, "laptopcomputer"},
        {"DELL U2720Q", Transport::displayPort, "tv"},
        {"TV", Transport::hdmi, "tv"},
        {"Scarlett 2i2", Transport::usb, "hifispeaker"},
        {"Loopback", Transport::unknown, "speaker.wave.2"},
        {"JBL Flip", Transport::bluetoothLE, "headphones"},
    };
    for (const auto& [name, transport, symbol] : cases)
        EXPECT_EQ(AudioOutputController::symbol(name, transport), symbol) << name.toStdString();
}

TEST_F(AudioOutputControllerTest, SelectingChangesTheDefaultOnlyWhenTheSystemTakesIt) {
    hardware.devicesByID[2] = named("Scarlett 2i2", Transport::usb);
    auto& outputs = start();
    // Index 1 is the second listed device, after the built-in speakers. It is copied, so later
    // changes to the list cannot touch it.
    const AudioOutputDevice scarlett = outputs.devices().at(1);
    // With the write refused, the controller must keep reporting device 1 instead of assuming that
    // its request went through.
    hardware.defaultWritable = false;
    outputs.select(scarlett);
    EXPECT_EQ(outputs.currentID(), 1u);
    hardware.defaultWritable = true;
    outputs.select(scarlett);
    EXPECT_EQ(outputs.currentID(), 2u);
    EXPECT_EQ(hardware.defaultDevice, 2u);
}

TEST_F(AudioOutputControllerTest, AnUnchangedRefreshTellsNobody) {
    auto& outputs = start();
    int changes = 0;
    // The first closure reads the two values to be watched, and the second counts the reports of a
    // change.
    withObservationTracking(
        [&] {
            outputs.devices();
            outputs.currentID();
        },
        [&] { ++changes; });
    // Both notifications arrive with nothing altered, so a refresh has to compare before it
    // stores. The rename further down is enough to count as a change, although the ID and the
    // default stay the same.
    hardware.fireDevices();
    hardware.fireDefaultOutput();
    EXPECT_EQ(changes, 0);
    hardware.device(1).name = "Speakers";
    hardware.fireDevices();
    EXPECT_EQ(changes, 1);
}

TEST_F(AudioOutputControllerTest, NewHeadphonesAreGreetedOnceTheyAreTheOutput) {
    hardware.devicesByID[2] = named("AirPods Pro", Transport::bluetooth, "airpods-1");
    start();
    EXPECT_TRUE(greeted.isEmpty()) << "headphones connected before launch are not new";

    connect(3, "WH-1000XM4", true);
    EXPECT_EQ(greeted, QStringList{"WH-1000XM4 WH-1000XM4 headphones"}) << "at once";

    connect(4, "Beats Solo", false);
    // At 1.0 s the device becomes the output, yet nothing is greeted on that event. The greeting
    // comes when the wait ends, at 1.0 + 0.2 = 1.2 s after connecting.
    time.advance(1.0);
    hardware.defaultDevice = 4;
    hardware.fireDefaultOutput();
    EXPECT_EQ(greeted.size(), 1);
    time.advance(0.2);
    EXPECT_EQ(greeted.last(), "Beats Solo Beats Solo beats.headphones") << "in use within 1.2 s";

    connect(5, "Jabra Elite", false);
    // By 1.3 s the wait is over and found another device as the output. Becoming the default
    // afterwards does not reopen it, even 5 s later.
    time.advance(1.3);
    hardware.defaultDevice = 5;
    hardware.fireDefaultOutput();
    time.advance(5.0);
    EXPECT_EQ(greeted.size(), 2) << "in use too late";

    hardware.device(2).name = "Renamed AirPods";
    hardware.fireDevices();
    EXPECT_EQ(greeted.size(), 2) << "a listed device is never new";
}

TEST(ConnectionGateTest, RepeatsAndDevicesFromBeforeSleepAreRefused) {
    // Offsets count from 100 s, so at(7.9) is the instant 107.9 s.
    const auto at = [](double s) { return Instant(seconds(100 + s)); };
    ConnectionGate gate;
    EXPECT_TRUE(gate.allows("a", at(0)));
    // Each key has its own window of 8 s from its last accepted greeting: "a" is refused at 7.9
    // while "b" passes. Had the refusal restarted the window, "a" would have to wait until 15.9
    // instead of 8.
    EXPECT_FALSE(gate.allows("a", at(7.9)));
    EXPECT_TRUE(gate.allows("b", at(7.9)));
    EXPECT_TRUE(gate.allows("a", at(8))) << "a refusal does not move the window";
    EXPECT_FALSE(gate.greeted.contains("x"));

    gate = {};
    gate.asleepWith = {"pods"};
    gate.wokeAt = at(0);
    // Exactly 45 s after waking still counts as too early, and 45.001 does not. A key that was not
    // present at sleep passes after 1 s. Once the period is over, the gate forgets both the wake
    // time and the keys from before sleep.
    EXPECT_FALSE(gate.allows("pods", at(45)));
    EXPECT_TRUE(gate.allows("new", at(1)));
    EXPECT_TRUE(gate.allows("pods", at(45.001)));
    EXPECT_FALSE(gate.wokeAt);
    EXPECT_TRUE(gate.asleepWith.isEmpty());
}

TEST_F(AudioOutputControllerTest, DevicesListedAtSleepAreNotGreetedRightAfterWaking) {
    const auto pods = named("AirPods", Transport::bluetooth, "pods");
    hardware.devicesByID[2] = pods;
    start();
    sleep.postWillSleep();
    // The device has to be reported as gone before it returns. Without the first notification the
    // controller would see it listed before and after, and would not take it for new.
    const auto reconnect = [&] {
        hardware.devicesByID.erase(2);
        hardware.fireDevices();
        hardware.devicesByID[2] = pods;
        hardware.defaultDevice = 2;
        hardware.fireDevices();
    };
    time.advance(3600);
    sleep.postDidWake();
    // Ten seconds after waking lies within the 45 s, so the pods are refused. The other headphones
    // were not listed at sleep and are greeted. The later 40 s bring the total to 50.
    time.advance(10);
    reconnect();
    connect(6, "Other Headphones", true);
    EXPECT_EQ(greeted, QStringList{"Other Headphones Other Headphones headphones"});

    time.advance(40);
    reconnect();
    EXPECT_EQ(greeted.last(), "AirPods pods airpods") << "more than 45 s after waking";
}

TEST_F(AudioOutputControllerTest, HeadphonesInTheBuiltInJackAreGreetedOnPlugging) {
    hardware.device(1).headphones = true;
    hardware.device(1).headphonesName = "Headphones";
    start();
    EXPECT_TRUE(greeted.isEmpty()) << "already plugged in at launch";
    ASSERT_EQ(hardware.jackListenerCount(), 1);

    hardware.device(1).headphones = false;
    hardware.fireJack(1);
    hardware.device(1).headphones = true;
    hardware.fireJack(1);
    // The third notification finds the jack still occupied. Only the step from empty to occupied
    // may greet.
    hardware.fireJack(1);
    EXPECT_EQ(greeted, QStringList{"Headphones builtin/jack earpods"}) << "one greeting";

    // Ten seconds is more than the 8 s repeat window, so the gate cannot be what decides the next
    // greeting.
    time.advance(10);
    hardware.device(1).headphones = false;
    hardware.fireJack(1);
    // With no headphone name and no uid, the device's own name fills both places. No device
    // refresh is fired, so these values must be read at the jack event itself. The symbol remains
    // earpods although the name is now that of the speakers.
    hardware.device(1).headphonesName.reset();
    hardware.device(1).uid.reset();
    hardware.device(1).headphones = true;
    hardware.fireJack(1);
    EXPECT_EQ(greeted.last(), "Built-in Speakers Built-in Speakers/jack earpods");
}

TEST_F(AudioOutputControllerTest, AJackIsWatchedWhileItsDeviceIsListed) {
    hardware.jackWatchable = false;
    start();
    EXPECT_EQ(hardware.jackListenerCount(), 0);
    hardware.jackWatchable = true;
    hardware.fireDevices();
    EXPECT_EQ(hardware.jackListenerCount(), 1) << "tried again at the next refresh";

    // Extracting keeps the device whole, so the same one can be put back under its old ID.
    auto builtIn = hardware.devicesByID.extract(1);
    hardware.fireDevices();
    EXPECT_EQ(hardware.jackListenerCount(), 0);

    hardware.devicesByID.insert(std::move(builtIn));
    // The headphones go in while the device is away. If the earlier empty state were kept, the
    // next jack event would look like a plugging and be greeted.
    hardware.device(1).headphones = true;
    hardware.device(1).headphonesName = "Headphones";
    hardware.fireDevices();
    EXPECT_EQ(hardware.jackListenerCount(), 1);
    hardware.fireJack(1);
    EXPECT_TRUE(greeted.isEmpty()) << "the jack was read afresh when the device came back";
}

TEST_F(AudioOutputControllerTest, WithoutACallbackGreetingsAreStillRecorded) {
    start();
    // The controller has to check for an empty callback before calling it, and must record the
    // greeting in the gate either way.
    controller->onHeadphonesConnected = nullptr;
    connect(3, "WH-1000XM4", true);
    EXPECT_TRUE(controller->gate().greeted.contains("WH-1000XM4"));
}
