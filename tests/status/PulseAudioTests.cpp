// The real backend against a private PulseAudio server with null sinks.
#include "platform/linux/PulseAudioHardware.h"
#include "status/AudioOutputController.h"
#include "status/VolumeController.h"

#include "support/ManualScheduler.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"
#include "support/WriteHold.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>

using namespace velmora;
using test::PrivatePulseServer;

namespace {

// The Pulse backend with its level writes watched: each one is logged, and a test may
// hold them in flight.
class WatchedHardware final : public AudioHardware {
public:
    // All overrides below end in this object; setVolume is the one that does something around the
    // call.
    PulseAudioHardware pulse;

    // begin() and end() bracket the backend's write, so a test that called hold() stops a write
    // before it reaches the server, and release() lets it go on.
    test::WriteHold hold;

    // Returns a copy under the lock, because level writes run on another thread than the test: a
    // step returns while its write is still held.
    QStringList writes() {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

    // The hold comes first and the log last, so a held write is not in the log yet. A failed write
    // is logged too. The mutex is taken for the append alone; held any longer, it would block
    // writes() for as long as a test holds the write.
    bool setVolume(DeviceID device, quint32 element, float level) override {
        hold.begin();
        const bool done = pulse.setVolume(device, element, level);
        hold.end();
        std::lock_guard lock(m_mutex);
        // Six significant digits show the sixty-fourths used here in full: 0.40625 on element 2
        // becomes "2=0.40625", with no trailing zeros.
        m_writes << QStringLiteral("%1=%2").arg(element).arg(QString::number(level, 'g', 6));
        return done;
    }

    std::optional<DeviceID> defaultOutputDevice() override { return pulse.defaultOutputDevice(); }
    bool setDefaultOutputDevice(DeviceID d) override { return pulse.setDefaultOutputDevice(d); }
    std::optional<std::vector<DeviceID>> devices() override { return pulse.devices(); }
    std::optional<QString> deviceUID(DeviceID d) override { return pulse.deviceUID(d); }
    std::optional<QString> name(DeviceID d) override { return pulse.name(d); }
    int outputStreamCount(DeviceID d) override { return pulse.outputStreamCount(d); }
    std::optional<bool> isHidden(DeviceID d) override { return pulse.isHidden(d); }
    std::optional<quint32> transportType(DeviceID d) override { return pulse.transportType(d); }
    std::optional<bool> isPrivateAggregate(DeviceID d) override {
        return pulse.isPrivateAggregate(d);
    }
    bool canSetVirtualMainVolume(DeviceID d) override { return pulse.canSetVirtualMainVolume(d); }
    std::optional<float> virtualMainVolume(DeviceID d) override {
        return pulse.virtualMainVolume(d);
    }
    bool setVirtualMainVolume(DeviceID d, float l) override {
        return pulse.setVirtualMainVolume(d, l);
    }
    bool canSetVolume(DeviceID d, quint32 e) override { return pulse.canSetVolume(d, e); }
    std::optional<float> volume(DeviceID d, quint32 e) override { return pulse.volume(d, e); }
    bool hasMute(DeviceID d, quint32 e) override { return pulse.hasMute(d, e); }
    bool canSetMute(DeviceID d, quint32 e) override { return pulse.canSetMute(d, e); }
    std::optional<bool> isMuted(DeviceID d, quint32 e) override { return pulse.isMuted(d, e); }
    bool setMuted(DeviceID d, quint32 e, bool m) override { return pulse.setMuted(d, e, m); }
    std::optional<std::pair<quint32, quint32>> preferredStereoChannels(DeviceID d) override {
        return pulse.preferredStereoChannels(d);
    }
    std::optional<quint32> outputChannelCount(DeviceID d) override {
        return pulse.outputChannelCount(d);
    }
    std::optional<bool> playsToHeadphones(DeviceID d) override {
        return pulse.playsToHeadphones(d);
    }
    std::optional<QString> headphonesName(DeviceID d) override { return pulse.headphonesName(d); }
    ListenerID addDevicesListener(std::function<void()> fn) override {
        return pulse.addDevicesListener(std::move(fn));
    }
    ListenerID addDefaultOutputListener(std::function<void()> fn) override {
        return pulse.addDefaultOutputListener(std::move(fn));
    }
    std::optional<ListenerID> addJackListener(DeviceID d, std::function<void()> fn) override {
        return pulse.addJackListener(d, std::move(fn));
    }
    // The add calls hand out the backend's own IDs unchanged, so they can go straight back to it.
    void removeListener(ListenerID l) override { pulse.removeListener(l); }

private:
    std::mutex m_mutex;
    QStringList m_writes;
};

// Log lines of one category while it exists.
class PulseLogCapture {
public:
    // The list is static and outlives each capture, so lines of an earlier test are dropped here
    // before the handler goes in.
    PulseLogCapture() {
        s_lines.clear();
        // Qt takes a plain function pointer, so the lambda can capture nothing; that is why the
        // lines are static. The handler it replaces is kept for the destructor to put back.
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& message) {
                // Messages of other categories are swallowed during the capture, not passed on to
                // the previous handler.
                if (QByteArray(context.category) == "com.tarrow.velmora.Volume") s_lines << message;
            });
    }
    ~PulseLogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Runs each test on a fresh server with two sinks. SystemVolume and the controllers reach it
// through the watched backend, while pactl sets up and checks the server from outside, so a
// backend error cannot hide itself.
class PulseAudioTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isRunning());
        SystemVolume::useHardware(&hardware);
    }
    // Runs before the members are destroyed, so SystemVolume lets go of the backend while it still
    // exists.
    void TearDown() override { SystemVolume::useHardware(nullptr); }

    // The raw channel volumes of a sink, as pactl reports them.
    QList<int> channels(const QString& sink) const {
        QList<int> values;
        const QString out = server.pactl({"get-sink-volume", sink});
        // Takes the raw number after each channel name: "front-left: 32768 / 50%" gives 32768.
        // Output without these names gives an empty list, so a caller must check the size before
        // indexing.
        auto it = QRegularExpression(R"(front-(?:left|right): (\d+))").globalMatch(out);
        while (it.hasNext())
            values << it.next().captured(1).toInt();
        return values;
    }
    // Polls, since a controller's write may reach the server after step() has returned; false
    // means the level did not arrive in time.
    bool channelsBecome(const QString& sink, const QList<int>& want) const {
        return test::waitUntil([&] { return channels(sink) == want; });
    }

    // Declared before the backend, so the server is up when the backend is built and is taken down
    // after it. Tests that set no default sink rely on velmora_speakers being the output.
    PrivatePulseServer server{{
        {"velmora_speakers", 2, "Speakers", {"device.form_factor=internal"}},
        {"velmora_dock", 2, "Dock", {"device.bus=usb"}},
    }};
    WatchedHardware hardware;
    test::ManualTime time;
};

constexpr int unit = 65536; // the server's full volume

} // namespace

// The levels are multiples of 1/64, which a float holds exactly and which give whole raw values:
// 0.5625 * 65536 = 36864 and 0.453125 * 65536 = 29696. That is why the comparisons allow no
// tolerance.
TEST_F(PulseAudioTest, StepsOnTheGridReachTheServerExactly) {
    server.pactl({"set-sink-volume", "velmora_speakers", QString::number(unit / 2)});
    VolumeController controller(time.scheduler);
    const std::vector<std::pair<float, float>> steps{
        {1 / 16.f, 0.5625f}, {-1 / 16.f, 0.5f}, {-1 / 16.f, 0.4375f}, {1 / 64.f, 0.453125f}};
    for (const auto& [delta, want] : steps) {
        const auto state = controller.step(delta);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->level, want) << "single precision, no rounding on the way";
        EXPECT_TRUE(channelsBecome("velmora_speakers", {int(want * unit), int(want * unit)}));
    }
    // After two seconds the controller reads the device instead of going on from its own level.
    // The server must therefore give back 0.453125 unchanged for the next 1/64 to make 0.46875.
    time.advance(2.0);
    EXPECT_EQ(controller.step(1 / 64.f)->level, 0.46875f)
        << "the device read again keeps the fine step";
}

TEST_F(PulseAudioTest, WritesKeepTheBalanceOfAnUnbalancedSink) {
    server.pactl({"set-sink-volume", "velmora_speakers", "52429", "26214"}); // 0.8 and 0.4
    const auto output = SystemVolume::output();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->uid, "velmora_speakers");
    EXPECT_EQ(output->volume, std::vector{SystemVolume::Control::channels({1, 2})});
    EXPECT_EQ(output->mute, SystemVolume::Mute::main());
    // The level of an unbalanced sink is that of its loudest channel: 52429 / 65536 is about 0.8.
    EXPECT_NEAR(SystemVolume::state(*output).level, 0.8f, 0.0001f);

    // Both channels are scaled by 0.5 / 0.8 = 0.625, so the left goes from 0.8 to 0.5 and the
    // right from 0.4 to 0.25.
    EXPECT_TRUE(SystemVolume::setLevel(0.5f, *output));
    const QList<int> now = channels("velmora_speakers");
    // An empty list here would make the indexing below invalid, so the test stops instead.
    ASSERT_EQ(now.size(), 2);
    EXPECT_EQ(now[0], unit / 2);
    // 26214 * 32768 / 52429 is about 16383.8, so rounding may leave the right channel one off
    // 16384.
    EXPECT_NEAR(now[1], unit / 4, 1);
}

// The level stays 0.5 in both states because the server's mute switch is separate from its volume.
// pactl is asked without polling, so a toggle must have reached the server by the time it returns.
TEST_F(PulseAudioTest, MuteAndUnmute) {
    server.pactl({"set-sink-volume", "velmora_speakers", QString::number(unit / 2)});
    VolumeController controller(time.scheduler);
    EXPECT_EQ(controller.toggleMute(), (SystemVolume::State{0.5f, true}));
    EXPECT_EQ(server.pactl({"get-sink-mute", "velmora_speakers"}).trimmed(), "Mute: yes");
    EXPECT_EQ(controller.toggleMute(), (SystemVolume::State{0.5f, false}));
    EXPECT_EQ(server.pactl({"get-sink-mute", "velmora_speakers"}).trimmed(), "Mute: no");
}

TEST_F(PulseAudioTest, PressesDuringAWriteAreCoalescedIntoTheNewestLevel) {
    server.pactl({"set-sink-volume", "velmora_speakers", QString::number(unit / 2)});
    VolumeController controller(time.scheduler);
    // Set before the first step, so that this step's write is the one caught.
    hardware.hold.hold();
    controller.step(1 / 16.f);
    // Without this wait the presses below could replace the first level before its write began,
    // and 0.5625 might never be written.
    ASSERT_TRUE(hardware.hold.waitForHeldWrite());
    for (int press = 0; press < 10; ++press)
        controller.step(-1 / 64.f);
    hardware.hold.release();
    // The first step makes 0.5625, and ten presses of 1/64 take off 0.15625, which leaves 0.40625,
    // or 26624 raw.
    EXPECT_TRUE(channelsBecome("velmora_speakers", {26624, 26624})) << "0.40625";
    // The server shows the new level before setVolume has added its log line, so the log is
    // compared only once the controller is done.
    EXPECT_TRUE(test::waitUntil([&] { return !controller.isWriting(); }));
    // Each level takes two writes, one per channel. The nine levels between 0.5625 and 0.40625 are
    // skipped.
    EXPECT_EQ(hardware.writes(), (QStringList{"1=0.5625", "2=0.5625", "1=0.40625", "2=0.40625"}));
    EXPECT_EQ(hardware.hold.maxInFlight(), 1);
}

TEST_F(PulseAudioTest, ANewBluetoothHeadphoneSinkIsGreetedOnceItIsTheOutput) {
    SleepNotifications sleep;
    AudioOutputController outputs(hardware, sleep, time.scheduler);
    QStringList greeted;
    // Joins the fields into one string, so a single comparison covers the name, the UID, the
    // image, the Bluetooth flag and the number of greetings.
    outputs.onHeadphonesConnected = [&](const AudioOutputDevice& device) {
        greeted << device.name + " " + device.uid + " " + device.systemImage +
                       (device.isBluetooth ? " bluetooth" : "");
    };
    // The checks below index this list, so its size is asserted first. The internal sink gets the
    // laptop image, and the USB sink without a form factor gets the speaker.
    ASSERT_EQ(outputs.devices().size(), 2u);
    EXPECT_EQ(outputs.devices()[0].systemImage, "laptopcomputer");
    EXPECT_EQ(outputs.devices()[1].systemImage, "hifispeaker");

    ASSERT_GE(server.addSink({"velmora_headphones",
                              2,
                              "Test Headphones",
                              {"device.bus=bluetooth", "device.form_factor=headphone"}}),
              0);
    // The new sink must be listed before it is made the default, because the next wait reads
    // devices()[2].
    ASSERT_TRUE(test::waitUntil([&] { return outputs.devices().size() == 3; }));
    server.pactl({"set-default-sink", "velmora_headphones"});
    ASSERT_TRUE(test::waitUntil([&] { return outputs.currentID() == outputs.devices()[2].id; }));
    // The greeting hangs on the manual clock, so it is looked for only after time has been moved
    // past its delay.
    time.advance(1.2);
    EXPECT_EQ(greeted, QStringList{"Test Headphones velmora_headphones headphones bluetooth"});

    // Neither check after this polls: select() must have changed both the server's default and
    // currentID by the time it returns.
    outputs.select(outputs.devices()[1]);
    EXPECT_EQ(server.pactl({"get-default-sink"}).trimmed(), "velmora_dock");
    EXPECT_EQ(outputs.currentID(), outputs.devices()[1].id);
}

TEST_F(PulseAudioTest, ASinkThatVanishesMidWriteIsLoggedAndForgotten) {
    // The module number is kept so that the sink can be unloaded in the middle of the write.
    const int module = server.addSink({"velmora_usb", 2, "USB", {}});
    server.pactl({"set-default-sink", "velmora_usb"});
    // A marker level on the sink that stays: a write gone astray after the USB sink vanishes would
    // change it.
    server.pactl({"set-sink-volume", "velmora_speakers", "40000"});
    VolumeController controller(time.scheduler);
    PulseLogCapture log;
    hardware.hold.hold();
    ASSERT_TRUE(controller.step(1 / 16.f));
    ASSERT_TRUE(hardware.hold.waitForHeldWrite());
    // The write has begun but is held in front of the backend, so the backend meets a device that
    // existed at the key press and is gone now.
    ASSERT_TRUE(server.removeModule(module));
    hardware.hold.release();
    ASSERT_TRUE(test::waitUntil([&] { return !PulseLogCapture::lines().isEmpty(); }));
    EXPECT_TRUE(PulseLogCapture::lines().first().startsWith("No volume control of"));
    EXPECT_EQ(channels("velmora_speakers"), (QList<int>{40000, 40000})) << "no other sink touched";

    server.pactl({"set-default-sink", "velmora_speakers"});
    const auto state = controller.step(1 / 16.f);
    ASSERT_TRUE(state) << "the next press reads the new output at once";
    // 40000 / 65536 is about 0.6104, which is off the grid of sixteenths. Its nearest sixteenth is
    // 0.625, and one step up from there gives 0.6875.
    EXPECT_EQ(state->level, 0.625f + 0.0625f);
}

TEST(PulseAudioUnavailableTest, NoServerGivesNothingAndAWarning) {
    QTemporaryDir folder;
    // Points the client library at a socket in a new, empty folder, so a server running on the
    // machine is not found. It must be set before the backend is built.
    qputenv("PULSE_SERVER", ("unix:" + folder.filePath("none")).toUtf8());
    PulseLogCapture log;
    {
        PulseAudioHardware hardware;
        SystemVolume::useHardware(&hardware);
        test::ManualTime time;
        VolumeController controller(time.scheduler);
        EXPECT_FALSE(controller.step(1 / 16.f));
        EXPECT_FALSE(controller.toggleMute());
        SleepNotifications sleep;
        AudioOutputController outputs(hardware, sleep, time.scheduler);
        EXPECT_TRUE(outputs.devices().empty());
        EXPECT_FALSE(outputs.currentID());
        // The backend is local to this block, so SystemVolume has to drop it before the block
        // ends.
        SystemVolume::useHardware(nullptr);
    }
    // The variable belongs to the whole process and would otherwise reach the tests that run after
    // this one.
    qunsetenv("PULSE_SERVER");
    ASSERT_FALSE(PulseLogCapture::lines().isEmpty());
    EXPECT_TRUE(PulseLogCapture::lines().first().startsWith("Sound server unavailable"));
    EXPECT_EQ(PulseLogCapture::lines().size(), 1) << "once per outage";
}

// A sound server that restarts again and again is said to be unavailable once, then
// counted per minute.
TEST(PulseAudioUnavailableTest, AServerThatKeepsRestartingIsSaidOnceThenCounted) {
    PulseLogCapture log;
    test::ManualScheduler scheduler;
    // Optional so that emplace() can destroy the stopped server and start a new one in its place.
    std::optional<PrivatePulseServer> server;
    server.emplace();
    ASSERT_TRUE(server->isRunning());
    {
        // The backend times its log periods on this manual scheduler, so the seconds the outages
        // really take do not count towards a period.
        PulseAudioHardware hardware(scheduler);
        // An answer from devices() means the backend is connected again; the long limit leaves
        // room for its pause between attempts.
        const auto answers = [&] {
            return test::waitUntil([&] { return hardware.devices().has_value(); }, 10000);
        };
        // The backend tries a new connection at most every 2 s (its own clock): a server
        // gone for longer than that has met a failed attempt.
        const auto outage = [&] {
            server->stop();
            const auto stopped = std::chrono::steady_clock::now();
            return test::waitUntil(
                [&] {
                    // The elapsed time is tested first, so devices() is not even called until 2.5
                    // s have passed. That is longer than the 2 s between attempts, so the call can
                    // lead to a failed one.
                    return std::chrono::steady_clock::now() - stopped > std::chrono::milliseconds(2500) &&
                           !hardware.devices();
                },
                10000);
        };
        ASSERT_TRUE(answers());
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(outage()) << k;
            // Lets whatever the backend posted to this thread during the outage run before a new
            // server starts.
            test::processPostedEvents();
            server.emplace();
            ASSERT_TRUE(server->isRunning());
            ASSERT_TRUE(answers()) << k;
        }
        test::processPostedEvents();
        ASSERT_EQ(PulseLogCapture::lines().size(), 1) << qPrintable(PulseLogCapture::lines().join('\n'));
        EXPECT_TRUE(PulseLogCapture::lines().first().startsWith("Sound server unavailable: "));

        // Ends the log period. Of the three outages the first was said at once, so the summary
        // counts the other two.
        scheduler.advance(PulseAudioHardware::logPeriod);
        ASSERT_EQ(PulseLogCapture::lines().size(), 2);
        EXPECT_EQ(PulseLogCapture::lines().last(),
                  "Said 2 more time(s) in 60 s: " + PulseLogCapture::lines().first() + " (2)");

        // A quiet minute later, the next outage is said as it comes.
        scheduler.advance(PulseAudioHardware::logPeriod);
        ASSERT_TRUE(outage());
        test::processPostedEvents();
        // The two earlier lines and the new outage make three, so the quiet period added no
        // summary of its own.
        EXPECT_EQ(PulseLogCapture::lines().size(), 3);
    }
}

TEST_F(PulseAudioTest, AServerThatGoesAwayHandsTheKeysBack) {
    VolumeController controller(time.scheduler);
    // Must succeed first, so that the failures below come from the lost server and not from the
    // setup.
    ASSERT_TRUE(controller.step(-1 / 16.f));
    server.stop();
    // Moves past the time for which the controller trusts its own level, so the next step has to
    // ask the device.
    time.advance(2.0);
    EXPECT_FALSE(controller.step(-1 / 16.f)) << "the key goes back to the system";
    EXPECT_FALSE(controller.toggleMute());
}

// At login the app may start before the sound server: its listeners hear of the server
// once it answers, and the volume keys work from then on.
TEST_F(PulseAudioTest, AListenerFromBeforeTheSoundServerHearsOfItWhenItStarts) {
    // The fixture's server is up already, so it is stopped before the second backend is built.
    server.stop();
    PulseAudioHardware early;
    int notices = 0;
    const auto listener = early.addDevicesListener([&] { ++notices; });
    EXPECT_FALSE(early.defaultOutputDevice());
    test::PrivatePulseServer late{{{"velmora_late", 2, "Late", {}}}};
    ASSERT_TRUE(late.isRunning());
    // The condition reads only the counter and does not call the backend, so the notice has to
    // come from the backend's own reconnecting.
    EXPECT_TRUE(test::waitUntil([&] { return notices > 0; }, 10000));
    EXPECT_TRUE(early.defaultOutputDevice());
    // The listener refers to a local counter that is destroyed before the backend, so it is
    // removed first.
    early.removeListener(listener);
}

TEST_F(PulseAudioTest, TheOutputListFollowsTheSoundServerBackAfterARestart) {
    SleepNotifications sleep;
    AudioOutputController outputs(hardware, sleep, time.scheduler);
    ASSERT_EQ(outputs.devices().size(), 2u);
    int notices = 0;
    const auto listener = hardware.addDevicesListener([&] { ++notices; });
    server.stop();
    // The listeners hear of the break and read once, while no server is there.
    ASSERT_TRUE(test::waitUntil([&] { return notices > 0; }));
    // Lets the output list finish reading while there is no server; a late read could otherwise
    // find the new one and hide a missed reconnect.
    test::processPostedEvents();

    // The server comes back with other sinks; nothing else calls into the backend.
    test::PrivatePulseServer restarted{{
        {"velmora_a", 2, "A", {}},
        {"velmora_b", 2, "B", {}},
        {"velmora_c", 2, "C", {}},
    }};
    ASSERT_TRUE(restarted.isRunning());
    // The first server had two sinks, so a size of three can come only from the new one.
    EXPECT_TRUE(test::waitUntil([&] { return outputs.devices().size() == 3; }, 10000));
    hardware.removeListener(listener);
}
