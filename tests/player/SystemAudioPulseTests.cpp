#include "player/AudioVisualizer.h"
#include "player/Signals.h"
#include "support/ManualScheduler.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <atomic>

using namespace velmora;
using Status = AudioVisualizer::Status;

namespace {

struct LoudestLevel final : AudioLevelObserver {
    float loudest = 0;
    void audioLevelsChanged(const std::vector<float>& levels) override {
        for (float level : levels)
            loudest = std::max(loudest, level);
    }
};

// Record streams on the server, one "index source ..." line each.
QStringList recordStreams(const test::PrivatePulseServer& server) {
    return server.pactl({"list", "short", "source-outputs"}).split('\n', Qt::SkipEmptyParts);
}

QString sourceIndex(const test::PrivatePulseServer& server, const QString& name) {
    for (const QString& line : server.pactl({"list", "short", "sources"}).split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() > 1 && fields[1] == name) return fields[0];
    }
    return {};
}

// Adds a sink and makes it the default: true once the one record stream is on its monitor.
bool followsANewDefaultSink(const test::PrivatePulseServer& server) {
    if (server.addSink({"velmora_other_sink", 2, {}, {}}) < 0) return false;
    server.pactl({"set-default-sink", "velmora_other_sink"});
    const QString monitor = sourceIndex(server, "velmora_other_sink.monitor");
    return !monitor.isEmpty() && test::waitUntil([&] {
        const QStringList streams = recordStreams(server);
        return streams.size() == 1 && streams.front().contains("\t" + monitor + "\t");
    });
}

// The latency the default sink renders for, as its streams ask it.
int configuredSinkLatencyMs(const test::PrivatePulseServer& server) {
    static const QRegularExpression latency("\\bconfigured (\\d+) usec");
    const auto match = latency.match(server.pactl({"list", "sinks"}));
    return match.hasMatch() ? match.captured(1).toInt() / 1000 : -1;
}

// Plays a 1 kHz tone into a sink through pacat, for as long as the object lives.
class Tone {
public:
    // `latencyMs`: how far ahead the player asks the sink to render.
    explicit Tone(const QString& sink, int latencyMs = 20) {
        m_player.start("pacat",
                       {"--playback", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                        QStringLiteral("--latency-msec=%1").arg(latencyMs), "--device=" + sink});
        m_player.waitForStarted(5000);
        const auto samples = test::sine(1000, 48000, 48000 * 5, 0.5f, 2);
        m_player.write(reinterpret_cast<const char*>(samples.data()),
                       qint64(samples.size() * sizeof(float)));
    }
    ~Tone() {
        m_player.kill();
        m_player.waitForFinished(3000);
    }

private:
    QProcess m_player;
};

class VisualizerPulseTest : public testing::Test {
protected:
    test::PrivatePulseServer server;
    test::ManualScheduler scheduler;
};

} // namespace

TEST_F(VisualizerPulseTest, LevelsRiseWithWhatTheDefaultOutputPlays) {
    ASSERT_TRUE(server.isRunning());
    AudioVisualizer visualizer(SystemAudio::platform(), scheduler);
    auto recorder = std::make_shared<LoudestLevel>();
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return recordStreams(server).size() == 1; }));
    EXPECT_TRUE(recordStreams(server).front().contains(
        "\t" + sourceIndex(server, "velmora_test_sink.monitor") + "\t"));

    // The capture takes what the sink renders at its own pace: an idle null sink keeps
    // rendering 2 s at a time, where a stream that asked for its own latency would have
    // made it (and every player on it) wake a hundred times a second.
    EXPECT_EQ(configuredSinkLatencyMs(server), 2000);
    Tone tone("velmora_test_sink");
    EXPECT_TRUE(test::waitUntil([&] { return recorder->loudest > 0.5f; }, 5000));
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
    EXPECT_TRUE(visualizer.isReceivingAudio());

    visualizer.setActive(false);
    visualizer.waitForControl();
    EXPECT_TRUE(recordStreams(server).isEmpty()) << "stopping the tap ends its stream";
}

// A player that has the sink render far ahead gets it rendering in long pieces; the
// capture still hands on no block longer than the period it was opened for, so each
// block makes at most one analysis and none is lost.
TEST_F(VisualizerPulseTest, NoBlockHoldsMoreThanOnePeriod) {
    ASSERT_TRUE(server.isRunning());
    auto opened = SystemAudio::platform().openCapture(30);
    ASSERT_TRUE(opened) << opened.error().step.toStdString();
    auto capture = std::move(*opened);
    const AudioStreamFormat format = capture->format();
    const std::size_t periodBytes =
        std::size_t(format.sampleRate / 30) * std::size_t(format.channelsPerFrame) * sizeof(float);
    std::atomic<std::size_t> longest = 0, total = 0;
    ASSERT_TRUE(capture->start([&](std::span<const SampleBuffer> block) {
        longest = std::max(longest.load(), block[0].byteSize);
        total += block[0].byteSize;
    }));
    Tone tone("velmora_test_sink", 400);
    EXPECT_TRUE(test::waitUntil([&] { return total > 30 * periodBytes; }, 10000));
    capture->stop();
    EXPECT_GT(longest, 0u);
    EXPECT_LE(longest, periodBytes);
}

TEST_F(VisualizerPulseTest, FollowsTheDefaultOutputToANewSink) {
    ASSERT_TRUE(server.isRunning());
    AudioVisualizer visualizer(SystemAudio::platform(), scheduler);
    visualizer.setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return recordStreams(server).size() == 1; }));

    EXPECT_TRUE(followsANewDefaultSink(server)) << "one stream, now on the new default's monitor";
    visualizer.setActive(false);
    visualizer.waitForControl();
}

// The sound server restarts while a track keeps playing: meanwhile the status says
// that nothing is captured, and the capture follows the server back, and its default
// output from then on.
TEST_F(VisualizerPulseTest, FollowsTheSoundServerBackAfterARestart) {
    ASSERT_TRUE(server.isRunning());
    AudioVisualizer visualizer(SystemAudio::platform(), scheduler);
    visualizer.setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return recordStreams(server).size() == 1; }));
    const auto receiving = [&] {
        return visualizer.status() == Status(AudioVisualizer::Receiving{});
    };
    {
        Tone tone("velmora_test_sink");
        ASSERT_TRUE(test::waitUntil(receiving));
        server.stop();
        EXPECT_TRUE(test::waitUntil([&] {
            return std::holds_alternative<AudioVisualizer::Failed>(visualizer.status());
        })) << "no server: no capture, and the status says so";
        EXPECT_FALSE(visualizer.isReceivingAudio());
    }

    test::PrivatePulseServer restarted;
    ASSERT_TRUE(restarted.isRunning());
    ASSERT_TRUE(test::waitUntil([&] { return recordStreams(restarted).size() == 1; }, 10000))
        << "the capture starts again on the server that is back";
    {
        Tone tone("velmora_test_sink");
        EXPECT_TRUE(test::waitUntil(receiving));
    }

    EXPECT_TRUE(followsANewDefaultSink(restarted))
        << "a later change of the default output is followed";
    visualizer.setActive(false);
    visualizer.waitForControl();
}

TEST(VisualizerWithoutServer, FailsWithTheReason) {
    struct Case {
        const char* name;
        bool withServer;
        QString text;
    };
    const Case cases[] = {
        {"no server", false, "Connecting to the sound server failed ("},
        {"no output", true, "Reading the default output device failed ("},
    };
    test::ManualScheduler scheduler;
    for (const Case& c : cases) {
        std::optional<test::PrivatePulseServer> server;
        if (c.withServer) {
            server.emplace(QList<test::PrivatePulseServer::Sink>{});
            ASSERT_TRUE(server->isRunning());
        } else {
            qputenv("PULSE_SERVER", "unix:" + test::home().toUtf8() + "/no-such-server");
        }
        AudioVisualizer visualizer(SystemAudio::platform(), scheduler);
        visualizer.setActive(true);
        ASSERT_TRUE(test::waitUntil([&] {
            return std::holds_alternative<AudioVisualizer::Failed>(visualizer.status());
        })) << c.name;
        const QString text = std::get<AudioVisualizer::Failed>(visualizer.status()).text;
        EXPECT_TRUE(text.startsWith(c.text)) << c.name << ": " << text.toStdString();
        EXPECT_TRUE(visualizer.isActive());
        qunsetenv("PULSE_SERVER");
    }
}
