#include "player/AudioVisualizer.h"
#include "player/AudioBarsView.h"
#include "ui/AnimationClock.h"
#include "core/Observable.h"
#include "player/Signals.h"
#include "support/ManualScheduler.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QProcess>
#include <QTest>
#include <QRegularExpression>

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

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


using SteadyClock = std::chrono::steady_clock;

double steadySeconds(SteadyClock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Plays stereo floats at 48 kHz into the default sink through a stream of its own that
// keeps `bufferMs` of sound queued, and knows when each frame is heard from the server's
// timing after each write: the next frame the sink reads from the stream is heard after
// what the sink holds already (`sink_usec`, taken with it). The raw snapshot, not the
// library's interpolated latency: that one saws by tens of milliseconds on PipeWire's
// Pulse server, which tells the counters in whole quanta.
class TimedPlayer {
public:
    static constexpr double rate = 48000;

    TimedPlayer(std::vector<float> samples, int bufferMs)
        : m_thread([this, samples = std::move(samples), bufferMs] { run(samples, bufferMs); }) {}
    ~TimedPlayer() {
        m_stop = true;
        m_thread.join();
    }
    bool done() const { return m_done; }
    // Whether the sink plays and the player has told when frames are heard a few times.
    bool isTimed() const {
        std::lock_guard lock(m_mutex);
        return m_starts.size() >= 20;
    }
    // When the first snapshot was taken: what is heard before it is timed by a later one,
    // which a gap in the sound between the two (an underrun) moves.
    double timedFrom() const {
        std::lock_guard lock(m_mutex);
        return m_starts.empty() ? 0 : m_starts.front().first;
    }
    // When the click nearest `t` is heard, clicks coming every `cycle` seconds from frame
    // 0, in steady-clock seconds: from the snapshot nearest `t`, so that a gap in the
    // sound (an underrun) moves what follows it.
    double clickHeard(double t, double cycle) const {
        std::lock_guard lock(m_mutex);
        const auto nearest = std::ranges::min_element(
            m_starts, {}, [t](const auto& s) { return std::abs(s.first - t); });
        const double start = nearest->second;
        return start + std::round((t - start) / cycle) * cycle;
    }

private:
    struct Loop {
        pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
        pa_context* context = nullptr;
        pa_stream* stream = nullptr;
        ~Loop() {
            pa_threaded_mainloop_stop(loop);
            if (stream) {
                pa_stream_disconnect(stream);
                pa_stream_unref(stream);
            }
            if (context) {
                pa_context_disconnect(context);
                pa_context_unref(context);
            }
            pa_threaded_mainloop_free(loop);
        }
        static void signal(pa_context*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        }
        // Waits (lock held) for `ready` while `good`.
        template <class Ready, class Good>
        bool waitFor(Ready ready, Good good) {
            while (!ready()) {
                if (!good()) return false;
                pa_threaded_mainloop_wait(loop);
            }
            return true;
        }
    };

    void run(const std::vector<float>& samples, int bufferMs) {
        Loop pulse;
        pa_threaded_mainloop_start(pulse.loop);
        pa_threaded_mainloop_lock(pulse.loop);
        pulse.context = pa_context_new(pa_threaded_mainloop_get_api(pulse.loop), "velmora-test");
        pa_context_set_state_callback(pulse.context, &Loop::signal, pulse.loop);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(rate), 2};
        bool ok = pa_context_connect(pulse.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                  pulse.waitFor(
                      [&] { return pa_context_get_state(pulse.context) == PA_CONTEXT_READY; },
                      [&] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(pulse.context)); });
        if (ok) {
            pulse.stream = pa_stream_new(pulse.context, "timed sound", &spec, nullptr);
            pa_stream_set_state_callback(
                pulse.stream, [](pa_stream*, void* l) { Loop::signal(nullptr, l); }, pulse.loop);
            pa_stream_set_write_callback(
                pulse.stream, [](pa_stream*, size_t, void* l) { Loop::signal(nullptr, l); },
                pulse.loop);
            // As a player asks: the buffer's length, the latency adjusted to it.
            const pa_buffer_attr buffer{
                uint32_t(-1), uint32_t(pa_usec_to_bytes(pa_usec_t(bufferMs) * 1000, &spec)),
                uint32_t(-1), uint32_t(-1), uint32_t(-1)};
            ok = pa_stream_connect_playback(pulse.stream, nullptr, &buffer,
                                            PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0 &&
                 pulse.waitFor(
                     [&] { return pa_stream_get_state(pulse.stream) == PA_STREAM_READY; },
                     [&] { return PA_STREAM_IS_GOOD(pa_stream_get_state(pulse.stream)); });
        }
        const std::size_t piece = 960 * 2; // 20 ms
        for (std::size_t at = 0; ok && at < samples.size() && !m_stop;) {
            const std::size_t n = std::min(piece, samples.size() - at);
            if (pa_stream_writable_size(pulse.stream) < n * sizeof(float)) {
                pa_threaded_mainloop_wait(pulse.loop);
                continue;
            }
            if (pa_stream_write(pulse.stream, samples.data() + at, n * sizeof(float), nullptr, 0,
                                PA_SEEK_RELATIVE) < 0)
                break;
            at += n;
            bool answered = false;
            struct Asked {
                pa_threaded_mainloop* loop;
                bool* answered;
            } asked{pulse.loop, &answered};
            pa_operation* operation = pa_stream_update_timing_info(
                pulse.stream,
                [](pa_stream*, int, void* data) {
                    auto* a = static_cast<Asked*>(data);
                    *a->answered = true;
                    pa_threaded_mainloop_signal(a->loop, 0);
                },
                &asked);
            while (operation && !answered &&
                   pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                pa_threaded_mainloop_wait(pulse.loop);
            if (operation) pa_operation_unref(operation);
            const pa_timing_info* timing = pa_stream_get_timing_info(pulse.stream);
            if (!timing || !timing->playing || timing->read_index_corrupt ||
                double(at / 2) / rate < bufferMs / 1000.0 + 0.5)
                continue;
            const double snapshot =
                steadySeconds(SteadyClock::now()) - double(pa_timeval_age(&timing->timestamp)) / 1e6;
            const double readFrames = double(timing->read_index) / double(pa_frame_size(&spec));
            std::lock_guard lock(m_mutex);
            m_starts.emplace_back(snapshot,
                                  snapshot + double(timing->sink_usec) / 1e6 - readFrames / rate);
        }
        pa_threaded_mainloop_unlock(pulse.loop);
        m_done = true;
        while (!m_stop) // the stream stays until its sound has been heard
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    mutable std::mutex m_mutex;
    // When each snapshot was taken, and when frame 0 is heard by it.
    std::vector<std::pair<double, double>> m_starts;
    std::atomic<bool> m_stop{false}, m_done{false};
    std::thread m_thread;
};

// Every set of levels with the steady-clock time it reached the bars.
struct TimedLevels final : AudioLevelObserver {
    std::vector<std::pair<double, std::vector<float>>> received;
    void audioLevelsChanged(const std::vector<float>& levels) override {
        received.emplace_back(steadySeconds(SteadyClock::now()), levels);
    }
    // The last levels of band `band` given at or before `t` (0 before the first).
    float levelAt(double t, int band) const {
        float level = 0;
        for (const auto& [when, levels] : received) {
            if (when > t) break;
            level = levels[std::size_t(band)];
        }
        return level;
    }
};

// `seconds` of a 1 kHz tone (the third band) shaped by `envelope(t)`, stereo at 48 kHz.
std::vector<float> shapedTone(double seconds, const std::function<double(double)>& envelope) {
    std::vector<float> samples;
    const long frames = long(seconds * TimedPlayer::rate);
    samples.reserve(std::size_t(frames) * 2);
    for (long n = 0; n < frames; ++n) {
        const double t = double(n) / TimedPlayer::rate;
        const float value = float(envelope(t) * std::sin(2 * std::numbers::pi * 1000 * t));
        samples.push_back(value);
        samples.push_back(value);
    }
    return samples;
}


// Ends a record stream from the server's side and keeps the connection, as `pacmd
// kill-source-output` does (this pactl has no such command).
bool killSourceOutput(uint32_t index) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "velmora-test");
    bool killed = false;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) &&
               pa_context_get_state(context) != PA_CONTEXT_READY)
            pa_mainloop_iterate(loop, 1, nullptr);
        pa_operation* operation = nullptr;
        if (pa_context_get_state(context) == PA_CONTEXT_READY)
            operation = pa_context_kill_source_output(
                context, index,
                [](pa_context*, int success, void* data) { *static_cast<bool*>(data) = success; },
                &killed);
        while (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_mainloop_iterate(loop, 1, nullptr);
        if (operation) pa_operation_unref(operation);
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return killed;
}

class VisualizerPulseTest : public testing::Test {
protected:
    test::PrivatePulseServer server;
    // Levels wait for their sound to be heard, on the real clock.
    Scheduler& scheduler = BootTimeScheduler::shared();
};

double nowSeconds() {
    return steadySeconds(SteadyClock::now());
}

// The same on PulseAudio and on PipeWire's Pulse server.
class HeardTimingTest : public testing::TestWithParam<test::PrivatePulseServer::Kind> {
protected:
    void SetUp() override {
        if (!test::PrivatePulseServer::isInstalled(GetParam()))
            GTEST_SKIP() << test::PrivatePulseServer::name(GetParam())
                         << " is not installed (scripts/packages.txt installs it)";
        server.emplace(GetParam());
    }
    bool onPulseAudio() const { return GetParam() == test::PrivatePulseServer::Kind::pulseaudio; }

    std::optional<test::PrivatePulseServer> server;
    Scheduler& scheduler = BootTimeScheduler::shared();
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Servers, HeardTimingTest,
                         testing::Values(test::PrivatePulseServer::Kind::pulseaudio,
                                         test::PrivatePulseServer::Kind::pipewire),
                         [](const auto& info) {
                             return std::string(test::PrivatePulseServer::name(info.param));
                         });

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
    ASSERT_TRUE(capture->start([&](std::span<const SampleBuffer> block, auto) {
        longest = std::max(longest.load(), block[0].byteSize);
        total += block[0].byteSize;
    }));
    Tone tone("velmora_test_sink", 400);
    EXPECT_TRUE(test::waitUntil([&] { return total > 30 * periodBytes; }, 10000));
    capture->stop();
    EXPECT_GT(longest, 0u);
    EXPECT_LE(longest, periodBytes);
}

// A watch dropped while its connection comes up: the connection's thread may be reading
// the default output at that moment, and must find the connection still there.
TEST_F(VisualizerPulseTest, AWatchDroppedAsItConnectsLeavesCleanly) {
    ASSERT_TRUE(server.isRunning());
    // Dropped at points spread over the connection's first two milliseconds.
    for (int i = 0; i < 200; ++i) {
        auto watch = SystemAudio::platform().watchDefaultOutput([] {});
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i * 10);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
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

// A sink that renders far ahead hands its monitor the sound in long pieces (2 s here),
// long before it is heard: the levels still come about 30 times a second, each when its
// sound is heard, and follow a tone that swells and fades twice a second.
TEST_P(HeardTimingTest, LevelsFollowATremoloOnASinkRenderingTwoSecondsAhead) {
    ASSERT_TRUE(server->isRunning());
    AudioVisualizer visualizer(SystemAudio::platform(), scheduler);
    auto levels = std::make_shared<TimedLevels>();
    visualizer.addObserver(levels);
    visualizer.setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return recordStreams(*server).size() == 1; }));
    TimedPlayer player(shapedTone(9,
                                  [](double t) {
                                      return 0.25 * (1 + std::sin(2 * std::numbers::pi * 2 * t));
                                  }),
                       4000);
    // From 2.5 s after the tone is first seen (the sink starts in a short piece), for 4 s.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !levels->received.empty() && levels->received.back().second[2] > 0.1f; },
        15000));
    // (PipeWire's graph runs in short quanta whatever a player buffers.)
    if (onPulseAudio()) {
        EXPECT_GE(configuredSinkLatencyMs(*server), 1500) << "the sink renders in long pieces";
    }
    const double from = nowSeconds() + 2.5, to = from + 4;
    ASSERT_TRUE(test::waitUntil([&] { return nowSeconds() > to + 0.1; }, 15000));
    visualizer.setActive(false);
    visualizer.waitForControl();

    int binsWithLevels = 0;
    for (int bin = 0; bin < 40; ++bin)
        binsWithLevels += std::ranges::any_of(levels->received, [&](const auto& r) {
            return r.first >= from + bin * 0.1 && r.first < from + (bin + 1) * 0.1;
        });
    EXPECT_GE(binsWithLevels, 38) << "levels in every tenth of a second, not all at once";

    // The share of the bars' motion (sampled at 60 frames a second) at 2 Hz, taken over
    // each swell and fade on its own: the server's timing places each 2 s piece on its
    // own, a piece up to a tenth of a second or more off the one before (more on a busy
    // machine), and across such a step the phase of the tremolo moves. Over the whole
    // 4 s at once, a step of a fifth of its period had taken away half the share.
    double atTwoHertz = 0, motion = 0;
    for (double cycleStart = from; cycleStart + 0.5 <= to + 1e-9; cycleStart += 0.5) {
        std::vector<double> shown;
        for (int i = 0; i < 30; ++i)
            shown.push_back(levels->levelAt(cycleStart + i / 60.0, 2));
        const double n = double(shown.size());
        double mean = 0, c = 0, sn = 0;
        for (double v : shown)
            mean += v / n;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const double v = shown[i] - mean, phase = 2 * std::numbers::pi * 2 * double(i) / 60;
            motion += v * v / n;
            c += v * std::cos(phase);
            sn += v * std::sin(phase);
        }
        atTwoHertz += 2 * (c * c + sn * sn) / (n * n);
    }
    ASSERT_GT(motion / 8, 0.001) << "the bars move";
    EXPECT_GT(atTwoHertz / motion, 0.5) << "they move with the tremolo";
}

namespace {

// The bars as the app shows them, on a window and moved by the views' clock: each paint
// of the window is kept with bar 2's height (the 1 kHz band) in it. A second view of the
// scene has every frame repaint through the views (bars on one view draw straight onto
// its window, at the same point of the frame, with no paint to time).
class PaintedBars final : public QObject {
public:
    explicit PaintedBars(AudioVisualizer& visualizer) {
        m_view.setSceneRect(0, 0, 40, 20);
        m_view.resize(60, 40);
        auto* holder = new AudioBarsView([] { return true; }, [] { return QColor(Qt::white); },
                                         visualizer, nullptr);
        m_scene.addItem(holder);
        holder->setPos(10, 3);
        for (QGraphicsItem* child : holder->childItems())
            if (auto* bars = dynamic_cast<AudioBarsLayerView*>(child)) m_bars = bars;
        m_view.viewport()->installEventFilter(this);
        m_view.show();
    }
    bool isShown() { return m_bars && QTest::qWaitForWindowExposed(&m_view); }
    // When bar 2 first jumps up by more than a pixel from one paint to the next, after
    // `quiet` seconds without such a jump: when a click shows.
    std::vector<double> jumps(double quiet) const {
        std::vector<double> at;
        for (std::size_t k = 1; k < m_paints.size(); ++k)
            if (m_paints[k].second - m_paints[k - 1].second > 1.0 / 14 &&
                (at.empty() || m_paints[k].first - at.back() > quiet))
                at.push_back(m_paints[k].first);
        return at;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) m_paints.emplace_back(nowSeconds(), m_bars->presentedScale(2));
        return false;
    }

private:
    QGraphicsScene m_scene;
    QGraphicsView m_view{&m_scene};
    QGraphicsView m_second{&m_scene};
    AudioBarsLayerView* m_bars = nullptr;
    std::vector<std::pair<double, double>> m_paints;
};

} // namespace

// Clicks show in the bars in the rhythm they are heard in, and with a player's 60 ms
// when they are heard: the server's timing tells how far ahead of what is heard the
// monitor's sound comes. (A sink rendering 2 s at a time hands on 2 s of clicks at once.)
// "Shows" is the paint of the window in which the bar first jumps up.
TEST_P(HeardTimingTest, ClicksReachTheBarsWhenTheyAreHeard) {
    ASSERT_TRUE(server->isRunning());
    struct Case {
        const char* name;
        int bufferMs;
        // Whether the lag is checked: the server's timing of a piece a sink renders 2 s at a
        // time may place it tens of milliseconds off (the rhythm within it holds).
        bool lagChecked;
    };
    for (const Case& c :
         {Case{"a sink rendering 2 s ahead", 4000, false}, Case{"60 ms", 60, true}}) {
        AudioVisualizer visualizer(SystemAudio::platform(), scheduler, &AnimationClock::shared());
        PaintedBars painted(visualizer);
        ASSERT_TRUE(painted.isShown());
        visualizer.setActive(true);
        ASSERT_TRUE(test::waitUntil([&] { return recordStreams(*server).size() == 1; }));
        // A 40 ms burst every 0.41 s, silence between. The analyses come 30 times a second,
        // so a click waits for the next one: 0.41 s is 12.3 of their periods, and ten clicks
        // in a row meet every tenth of the period once. (With 0.4 s, exactly 12 periods,
        // every click would meet the analyses at the same point, and the run measure one
        // point of that wait, by chance.)
        constexpr double cycle = 0.41, length = 8.2;
        TimedPlayer player(
            shapedTone(length, [](double t) { return std::fmod(t, cycle) < 0.04 ? 0.5 : 0.0; }),
            c.bufferMs);
        ASSERT_TRUE(test::waitUntil([&] { return player.isTimed(); }, 15000)) << c.name;
        ASSERT_TRUE(test::waitUntil([&] { return player.done(); }, 15000));
        // The last click is heard up to the player's buffer later.
        const double end = nowSeconds() + c.bufferMs / 1000.0 + 0.5;
        ASSERT_TRUE(test::waitUntil([&] { return nowSeconds() > end; }, 15000));
        visualizer.setActive(false);
        visualizer.waitForControl();

        const std::vector<double> shown = painted.jumps(cycle / 2);
        ASSERT_GE(shown.size(), 12u) << c.name;
        const double frame = 1.0 / 60;
        std::string lags;
        // The lags are those of the clicks shown once the player times what it plays: the
        // first clicks are heard before its first snapshot, and an underrun on a busy
        // machine would move the account of them.
        std::vector<double> after;
        // A click waits for the next analysis, 30 a second: at most two frames more. On a
        // sink rendering 2 s at a time the rhythm holds within a piece, and each piece is
        // placed on its own: a step between two pieces is allowed, and within one the wait
        // for the analysis and for the frame after it (a frame more on a busy machine).
        const double rhythm = c.lagChecked ? 2 * frame : 1.0 / 30 + 2 * frame;
        // With the player's account, the rhythm is the one heard: on a busy machine the
        // player underruns now and then, and the sink plays the clicks after that later
        // than every 0.41 s.
        std::size_t timedInRhythm = 0;
        std::optional<std::pair<double, double>> lastTimed; // when shown, when heard
        double firstTimed = 0;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            if (shown[k] < player.timedFrom()) continue;
            // The lag behind the player's account of when the click is heard.
            const double heard = player.clickHeard(shown[k], cycle);
            after.push_back(shown[k] - heard);
            lags += std::to_string(std::lround(after.back() * 1000)) + " ";
            if (lastTimed)
                timedInRhythm += std::abs(shown[k] - lastTimed->first -
                                          (heard - lastTimed->second)) <= rhythm;
            if (!lastTimed) firstTimed = shown[k];
            lastTimed.emplace(shown[k], heard);
        }
        std::cout << c.name << ": clicks shown after they are heard (ms) " << lags << "\n";
        ASSERT_GE(after.size(), 12u) << c.name;
        // Without the timing, none came in rhythm; a busy machine delays a few.
        if (!c.lagChecked) {
            // One step where each piece begins, and one more for the short piece the sink
            // starts with.
            const std::size_t steps = std::size_t(std::ceil((shown.back() - firstTimed) / 2.0)) + 1;
            EXPECT_GE(timedInRhythm + steps, after.size() - 1) << c.name << ": " << lags;
            continue;
        }
        EXPECT_GE(double(timedInRhythm), 0.7 * double(after.size() - 1)) << c.name << ": " << lags;
        std::ranges::sort(after);
        EXPECT_GE(after.front(), -frame) << c.name << ": never a frame early";
        // A null sink renders just in time: the monitor gets a piece when its first frame
        // is heard, so the levels of a click come after it is heard. It waits for the
        // analysis that first sees enough of it (from 5 to 38 ms after it begins, 30 a
        // second), and the first frame after that draws it. Quietly the middle lag is 33
        // to 38 ms; under load, three frames at most. PipeWire hands the monitor on in
        // quanta of 2048 frames (43 ms), each after it is played, which comes on top
        // (quietly 63 to 72 ms in all).
        const double quantum = onPulseAudio() ? 0 : 2048 / 48000.0;
        EXPECT_LE(after[after.size() / 2], 3 * frame + quantum) << c.name << ": the middle one";
    }
}

// The server ends the record stream but keeps the connection: a new capture starts,
// and receives again.
TEST_F(VisualizerPulseTest, ACaptureKilledByTheServerStartsAgain) {
    ASSERT_TRUE(server.isRunning());
    AudioVisualizer visualizer(SystemAudio::platform(), scheduler);
    visualizer.setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return recordStreams(server).size() == 1; }));
    Tone tone("velmora_test_sink");
    const auto receiving = [&] {
        return visualizer.status() == Status(AudioVisualizer::Receiving{});
    };
    ASSERT_TRUE(test::waitUntil(receiving));
    const QString killed = recordStreams(server).front().section('\t', 0, 0);
    bool left = false;
    const auto watch =
        withObservationTracking([&] { (void)visualizer.status(); }, [&] { left = true; });
    ASSERT_TRUE(killSourceOutput(killed.toUInt()));
    EXPECT_TRUE(test::waitUntil([&] {
        const QStringList streams = recordStreams(server);
        return streams.size() == 1 && streams.front().section('\t', 0, 0) != killed &&
               receiving();
    })) << "a new record stream, receiving";
    EXPECT_TRUE(left) << "the status left \"Receiving audio\" meanwhile";
    visualizer.setActive(false);
    visualizer.waitForControl();
}
