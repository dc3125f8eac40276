#include "core/Observable.h"
#include "player/AudioBarsView.h"
#include "player/AudioVisualizer.h"
#include "player/Signals.h"
#include "support/ManualScheduler.h"
#include "support/PrivatePulseServer.h"
#include "support/ProcessorWait.h"
#include "support/TestEnvironment.h"
#include "ui/AnimationClock.h"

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
#include <fstream>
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
    // `latencyMs`: how far ahead the player asks the sink to render; 0 asks nothing, as
    // `paplay` does (a null sink then renders 2 s at a time). `seconds`: how long it plays.
    explicit Tone(const QString& sink, int latencyMs = 20, int seconds = 5) {
        QStringList arguments{"--playback", "--raw", "--format=float32le", "--rate=48000",
                              "--channels=2", "--device=" + sink};
        if (latencyMs > 0) arguments << QStringLiteral("--latency-msec=%1").arg(latencyMs);
        m_player.start("pacat", arguments);
        m_player.waitForStarted(5000);
        const auto samples = test::sine(1000, 48000, 48000 * seconds, 0.5f, 2);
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

double nowSeconds() {
    return steadySeconds(SteadyClock::now());
}

// How long the calling thread has waited for a processor so far (the kernel's run-queue
// time), in seconds.
double waitedForProcessor() {
    std::ifstream stat("/proc/thread-self/schedstat");
    double running = 0, waiting = 0;
    stat >> running >> waiting;
    return waiting / 1e9;
}

// Every set of levels with the steady-clock time it reached the bars.
struct TimedLevels final : AudioLevelObserver {
    std::vector<std::pair<double, std::vector<float>>> received;
    void audioLevelsChanged(const std::vector<float>& levels) override {
        received.emplace_back(steadySeconds(SteadyClock::now()), levels);
        noteTurn();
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
    // Notes a turn of the main thread (each set of levels is one): when, and how long the
    // thread had waited for a processor by then.
    void noteTurn() { turns.emplace_back(nowSeconds(), waitedForProcessor()); }
    // Whether the kernel kept the main thread from running all through [from, to): from its
    // last turn before `from` to its first after `to` it waited for a processor for all but
    // `free` seconds of the time.
    bool heldThrough(double from, double to, double free) const {
        const auto after = std::ranges::find_if(turns, [to](const auto& t) { return t.first >= to; });
        if (after == turns.begin() || after == turns.end()) return false;
        const auto before = std::prev(after);
        if (before->first > from) return false;
        return (after->first - before->first) - (after->second - before->second) <= free;
    }
    // How long at least the main thread waited for a processor within [from, to]: its
    // waits between the last turn at or before `from` and the first at or after `to`, less
    // the time of that span outside the window (it may all have been waited).
    double waitedWithin(double from, double to) const {
        const auto after = std::ranges::find_if(turns, [to](const auto& t) { return t.first >= to; });
        if (after == turns.begin() || after == turns.end()) return 0;
        auto before = std::prev(after);
        while (before != turns.begin() && before->first > from)
            --before;
        if (before->first > from) return 0;
        const double outside = (from - before->first) + (after->first - to);
        return std::max(0.0, (after->second - before->second) - outside);
    }
    std::vector<std::pair<double, double>> turns;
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


// The platform's captures, each block noted on its way in: when it reached the program
// (the capture's thread) and when the platform says its frames are heard. From these the
// clicks of a test sound are found as the program got them: what the sound server held
// back reached the program late, and that is no lateness of the program's own.
class NotedAudio final : public SystemAudio {
public:
    // A burst of sound after at least `quiet` seconds of silence, in steady-clock seconds.
    struct Click {
        double heard;   // its first frame, by the platform's timing
        double began;   // when the block it begins in reached the program
        double arrived; // when the block it ends in did
    };
    static constexpr double quiet = 0.2;

    std::expected<std::unique_ptr<AudioCapture>, AudioCaptureError>
    openCapture(double blocksPerSecond) override {
        auto opened = SystemAudio::platform().openCapture(blocksPerSecond);
        if (!opened) return std::unexpected(opened.error());
        return std::make_unique<Capture>(std::move(*opened), m_shared);
    }
    std::unique_ptr<AudioListener> watchDefaultOutput(std::function<void()> onChange) override {
        return SystemAudio::platform().watchDefaultOutput(std::move(onChange));
    }
    std::vector<Click> clicks() const {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->clicks;
    }
    // Each block as it came: when it reached the program, when its first frame is heard
    // and for how long it lasts.
    struct Block {
        double arrived, heard, seconds;
    };
    std::vector<Block> blocks() const {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->blocks;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::vector<Click> clicks;
        std::vector<Block> blocks;
        std::optional<double> lastLoud; // heard
    };
    class Capture final : public AudioCapture {
    public:
        Capture(std::unique_ptr<AudioCapture> capture, std::shared_ptr<Shared> shared)
            : m_capture(std::move(capture)), m_shared(std::move(shared)) {}
        AudioStreamFormat format() const override { return m_capture->format(); }
        std::expected<void, AudioCaptureError> start(BlockHandler onBlock,
                                                     EndHandler onEnd) override {
            const AudioStreamFormat format = m_capture->format();
            return m_capture->start(
                [shared = m_shared, format, onBlock = std::move(onBlock)](
                    std::span<const SampleBuffer> block, std::chrono::nanoseconds heardIn) {
                    const double arrived = steadySeconds(SteadyClock::now());
                    const double heard = arrived + std::chrono::duration<double>(heardIn).count();
                    const std::size_t channels = std::size_t(format.channelsPerFrame);
                    const std::size_t frames = block[0].byteSize / sizeof(float) / channels;
                    {
                        std::lock_guard lock(shared->mutex);
                        shared->blocks.push_back({arrived, heard, double(frames) / format.sampleRate});
                        for (std::size_t f = 0; f < frames; ++f) {
                            if (std::abs(block[0].data[f * channels]) < 0.05f) continue;
                            const double at = heard + double(f) / format.sampleRate;
                            if (!shared->lastLoud || at - *shared->lastLoud > quiet)
                                shared->clicks.push_back({at, arrived, arrived});
                            shared->clicks.back().arrived = arrived;
                            shared->lastLoud = at;
                        }
                    }
                    onBlock(block, heardIn);
                },
                std::move(onEnd));
        }
        void stop() override { m_capture->stop(); }

    private:
        std::unique_ptr<AudioCapture> m_capture;
        std::shared_ptr<Shared> m_shared;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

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
    NotedAudio audio;
    AudioVisualizer visualizer(audio, scheduler);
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
    ASSERT_TRUE(test::waitUntil(
        [&] {
            levels->noteTurn();
            return nowSeconds() > to + 0.1;
        },
        15000));
    visualizer.setActive(false);
    visualizer.waitForControl();

    // Levels in every tenth of a second, not all at once. A tenth counts against the
    // program only when it could have shown levels in it: sound heard in it, at least two
    // analyses' worth, had reached the program by its end, and the main thread was not
    // kept waiting for a processor all through it. On a busy machine the server holds
    // the monitor's sound back now and then, and the kernel leaves the main thread
    // without a processor for up to 0.4 s; levels that go out as their sound comes, 2 s
    // at a time, leave tenths empty while the thread is free.
    const std::vector<NotedAudio::Block> blocks = audio.blocks();
    // A tenth from `begin`: '+' with levels, '-' without, 'h' its sound held back (sound
    // that reached the program too late in the tenth to be analysed in it counts as held
    // back), 'w' the thread kept waiting (all through it, or half of it at least).
    const double analysis = 0.04; // from sound reaching the program to its levels, at most
    const auto judge = [&](double begin) {
        const double end = begin + 0.1;
        double inTime = 0;
        for (const NotedAudio::Block& k : blocks)
            if (k.arrived <= end - analysis)
                inTime += std::max(0.0, std::min(end, k.heard + k.seconds) - std::max(begin, k.heard));
        const bool shown = std::ranges::any_of(
            levels->received, [&](const auto& r) { return r.first >= begin && r.first < end; });
        if (!shown && inTime < 2.0 / 30) return 'h';
        if (!shown && (levels->heldThrough(begin, end, 0.005) || levels->waitedWithin(begin, end) >= 0.05))
            return 'w';
        return shown ? '+' : '-';
    };
    int counted = 0, empty = 0;
    std::string tenths;
    for (int bin = 0; bin < 40; ++bin) {
        tenths += judge(from + bin * 0.1);
        counted += tenths.back() == '+' || tenths.back() == '-';
        empty += tenths.back() == '-';
    }
    ASSERT_GE(counted, 30) << "tenths the program could show; " << tenths;
    EXPECT_LE(empty, 2) << "levels in every tenth of a second; " << tenths;
    // And a tenth that begins anywhere: levels missing for a tenth (three in a row) leave a
    // gap of 0.13 s, which holds one of the tenths above only a third of the time. Quietly
    // and under a load of 35 to 50 none to 3 of these were empty; with the levels of one
    // tenth in ten left out, 10 to 19.
    int anyCounted = 0, anyEmpty = 0;
    std::string anywhere;
    for (int w = 0; w <= 390; ++w) {
        anywhere += judge(from + w * 0.01);
        anyCounted += anywhere.back() == '+' || anywhere.back() == '-';
        anyEmpty += anywhere.back() == '-';
    }
    std::cout << "tenths without levels: " << empty << " of " << counted << ", wherever they begin "
              << anyEmpty << " of " << anyCounted << "; " << tenths << "\n";
    ASSERT_GE(anyCounted, 293) << "tenths the program could show; " << anywhere;
    EXPECT_LE(anyEmpty, 5) << "levels in a tenth of a second wherever it begins; " << anywhere;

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
    // How long at least the main thread waited for a processor from `from` to the paint at
    // `at`: from its last paint at or before `from`, less the time from that paint to `from`
    // (it may all have been waited).
    double waitedSince(double from, double at) const {
        std::size_t i = 0, k = 0;
        while (i + 1 < m_paints.size() && m_paints[i + 1].first <= from)
            ++i;
        while (k + 1 < m_paints.size() && m_paints[k + 1].first <= at)
            ++k;
        if (k <= i) return 0;
        return std::max(0.0, m_waited[k] - m_waited[i] - std::max(0.0, from - m_paints[i].first));
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            m_paints.emplace_back(nowSeconds(), m_bars->presentedScale(2));
            m_waited.push_back(waitedForProcessor());
        }
        return false;
    }

private:
    QGraphicsScene m_scene;
    QGraphicsView m_view{&m_scene};
    QGraphicsView m_second{&m_scene};
    AudioBarsLayerView* m_bars = nullptr;
    std::vector<std::pair<double, double>> m_paints;
    std::vector<double> m_waited; // by each paint, waitedForProcessor()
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
        NotedAudio audio;
        AudioVisualizer visualizer(audio, scheduler, &AnimationClock::shared());
        PaintedBars painted(visualizer);
        ASSERT_TRUE(painted.isShown());
        visualizer.setActive(true);
        ASSERT_TRUE(test::waitUntil([&] { return recordStreams(*server).size() == 1; }));
        // A 40 ms burst every 0.41 s, silence between. The analyses come 30 times a second,
        // so a click waits for the next one: 0.41 s is 12.3 of their periods, and ten clicks
        // in a row meet every tenth of the period once. (With 0.4 s, exactly 12 periods,
        // every click would meet the analyses at the same point, and the run measure one
        // point of that wait, by chance.)
        constexpr double cycle = 0.41, burst = 0.04, length = 8.2;
        TimedPlayer player(
            shapedTone(length, [](double t) { return std::fmod(t, cycle) < burst ? 0.5 : 0.0; }),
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
        const std::vector<NotedAudio::Click> got = audio.clicks();
        // The click a paint shows is the last one whose sound had reached the program and
        // that is heard by then (a level goes out up to a frame and a half early): not the
        // heard click nearest to the paint, which for one shown late is the next one, heard
        // after it.
        const auto shownClick = [&](double at) -> const NotedAudio::Click* {
            const NotedAudio::Click* click = nullptr;
            for (const NotedAudio::Click& k : got)
                if (k.began < at && k.heard <= at + 2 * frame) click = &k;
            return click;
        };
        // What the kernel made the paint showing `click` at `at` late by: the main thread's
        // waits for a processor from when the click's level was due at the latest (the
        // analysis that first sees enough of a click comes 5 to 38 ms after it begins, by
        // the program's timing, and not before its sound reached the program). Earlier
        // waits held back no level of it.
        const auto lateByKernel = [&](const NotedAudio::Click& click, double at) {
            return painted.waitedSince(std::max(click.heard + 1.0 / 30 + 0.005, click.began), at);
        };
        if (!c.lagChecked) {
            // Within a piece a click waits for the analysis and for the frame after it (a
            // frame more on a busy machine); each piece is placed on its own, so a step
            // between two pieces is allowed, and one more for the short piece the sink
            // starts with. Without the timing, none came in rhythm.
            const double rhythm = 1.0 / 30 + 2 * frame;
            std::size_t timed = 0, inRhythm = 0;
            std::optional<std::pair<double, double>> last; // when shown, when heard
            double first = 0;
            for (double at : shown) {
                if (at < player.timedFrom()) continue;
                const NotedAudio::Click* click = shownClick(at);
                const double heard = player.clickHeard(at, cycle);
                const double kernel = click ? lateByKernel(*click, at) : 0;
                const double drawn = at - kernel;
                if (last) inRhythm += std::abs(drawn - last->first - (heard - last->second)) <= rhythm;
                else first = at;
                last.emplace(drawn, heard);
                ++timed;
            }
            ASSERT_GE(timed, 12u) << c.name;
            const std::size_t steps = std::size_t(std::ceil((shown.back() - first) / 2.0)) + 1;
            EXPECT_GE(inRhythm + steps, timed - 1) << c.name;
            continue;
        }

        // What the program answers for is handing on each level at its time once its sound
        // has reached it, and the frame after that drawing it. On a busy machine the sound
        // server holds the sound back now and then (a capture's thread that sleeps for up
        // to a second, a graph that stops for half of one): a click whose sound reached the
        // program after it was heard tells nothing of the program, and is left out of the
        // bounds on the lag and the rhythm; enough clicks must be left to tell it. And the
        // kernel lets the main thread wait for a processor for much of the time: what its
        // waits made a paint late by is taken off the paint's time.
        // PipeWire hands the monitor on in quanta of 2048 frames (43 ms), each after it is
        // played: a click's end reaches the program up to a quantum after it is heard.
        const double quantum = onPulseAudio() ? 0 : 2048 / 48000.0;
        struct Seen {
            double lag;     // from when the player's click is heard to the paint showing it
            double drawnAt; // the paint, less what the kernel made it late by
            double heard;     // by the player's account
            bool inTime;
        };
        std::vector<Seen> seen;
        std::string lags;
        std::size_t unexplained = 0;
        for (double at : shown) {
            // The lags are those of the clicks shown once the player times what it plays:
            // the first clicks are heard before its first snapshot, and an underrun on a
            // busy machine would move the account of them.
            if (at < player.timedFrom()) continue;
            const NotedAudio::Click* click = shownClick(at);
            if (!click) {
                ++unexplained;
                continue;
            }
            const double heard = player.clickHeard(click->heard, cycle);
            const double held = click->arrived - (heard + burst) - quantum;
            const double kernel = lateByKernel(*click, at);
            const bool inTime = held <= frame;
            seen.push_back({at - heard, at - kernel, heard, inTime});
            lags += std::to_string(std::lround((at - heard) * 1000)) +
                    (kernel > 0.0005 ? "-" + std::to_string(std::lround(kernel * 1000)) : "") +
                    (inTime ? "" : "(held " + std::to_string(std::lround(held * 1000)) + ")") + " ";
        }
        std::cout << c.name << ": clicks shown after they are heard (ms) " << lags << "\n";
        EXPECT_EQ(unexplained, 0u) << c.name << ": a jump before any click reached the program";
        ASSERT_GE(seen.size(), 12u) << c.name;
        for (const Seen& s : seen)
            EXPECT_GE(s.lag, -frame) << c.name << ": never a frame early; " << lags;

        std::vector<double> after;
        std::size_t pairs = 0, inRhythm = 0;
        const Seen* last = nullptr;
        for (const Seen& s : seen) {
            if (!s.inTime) continue;
            after.push_back(s.drawnAt - s.heard);
            // The gaps between clicks shown are those between when they are heard, to two
            // frames: on a busy machine the player underruns now and then, and the sink
            // plays the clicks after that later than every 0.41 s.
            if (last) {
                ++pairs;
                inRhythm += std::abs(s.drawnAt - last->drawnAt - (s.heard - last->heard)) <= 2 * frame;
            }
            last = &s;
        }
        ASSERT_GE(after.size(), 8u) << c.name << ": clicks the program had in time; " << lags;
        EXPECT_GE(double(inRhythm), 0.7 * double(pairs)) << c.name << ": " << lags;
        // A null sink renders just in time: the monitor gets a piece when its first frame
        // is heard, so the levels of a click come after it is heard. It waits for the
        // analysis that first sees enough of it (from 5 to 38 ms after it begins, 30 a
        // second), and the first frame after that draws it. Quietly the middle lag is 33
        // to 38 ms; three frames at most. On PipeWire the quantum comes on top (quietly 63
        // to 72 ms in all).
        std::ranges::sort(after);
        EXPECT_LE(after[after.size() / 2], 3 * frame + quantum) << c.name << ": the middle one; " << lags;
    }
}

// The server ends the record stream but keeps the connection: a new capture starts,
// and receives.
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
    ASSERT_TRUE(killSourceOutput(killed.toUInt()));
    EXPECT_TRUE(test::waitUntil([&] {
        const QStringList streams = recordStreams(server);
        return streams.size() == 1 && streams.front().section('\t', 0, 0) != killed &&
               receiving();
    })) << "a new record stream, receiving";
    visualizer.setActive(false);
    visualizer.waitForControl();
}

// A capture knows as it opens how far ahead its sink renders: the latency the sink is
// configured to, long while no player asks for less (here none plays), short once one
// does.
TEST_F(VisualizerPulseTest, ACaptureKnowsHowFarAheadItsSinkRenders) {
    ASSERT_TRUE(server.isRunning());
    const auto rendersAheadMs = [] {
        auto capture = SystemAudio::platform().openCapture(30);
        if (!capture) return -1;
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(
                       (*capture)->rendersAhead())
                       .count());
    };
    const int idle = rendersAheadMs();
    EXPECT_GE(idle, 1000) << "an idle null sink renders in long pieces";
    EXPECT_EQ(idle, configuredSinkLatencyMs(server));
    Tone tone("velmora_test_sink", 60);
    ASSERT_TRUE(test::waitUntil([&] { return configuredSinkLatencyMs(server) < 100; }));
    EXPECT_EQ(rendersAheadMs(), configuredSinkLatencyMs(server));
}

// A running capture hears of each change of how far ahead its sink renders: a player
// asking 60 ms that starts on the idle sink, and that stops. (PipeWire's Pulse server says
// 0 for every sink and tells no change: there the levels themselves show the pace.)
TEST_F(VisualizerPulseTest, ACaptureFollowsHowFarAheadItsSinkRenders) {
    ASSERT_TRUE(server.isRunning());
    auto opened = SystemAudio::platform().openCapture(30);
    ASSERT_TRUE(opened) << opened.error().step.toStdString();
    auto capture = std::move(*opened);
    std::mutex mutex;
    std::vector<int> told; // in milliseconds
    capture->followRendersAhead([&](std::chrono::nanoseconds ahead) {
        std::lock_guard lock(mutex);
        told.push_back(int(std::chrono::duration_cast<std::chrono::milliseconds>(ahead).count()));
    });
    ASSERT_TRUE(capture->start([](std::span<const SampleBuffer>, auto) {}));
    const auto last = [&] {
        std::lock_guard lock(mutex);
        return told.empty() ? -1 : told.back();
    };
    {
        Tone tone("velmora_test_sink", 60);
        ASSERT_TRUE(test::waitUntil([&] { return configuredSinkLatencyMs(server) < 100; }));
        EXPECT_TRUE(test::waitUntil([&] { return last() == configuredSinkLatencyMs(server); }))
            << last();
    }
    EXPECT_TRUE(test::waitUntil([&] { return last() >= 1000; })) << "idle again: " << last();
    capture->stop();
}

// A player asking 60 ms that leaves while another plays on: the sink goes back to its long
// pieces at once, and the capture hears of it then, not only with the sound of its next
// piece (up to 2 s later), which the levels wait for meanwhile.
TEST_F(VisualizerPulseTest, ACaptureHearsAtOnceThatAPlayerLeft) {
    ASSERT_TRUE(server.isRunning());
    auto opened = SystemAudio::platform().openCapture(30);
    ASSERT_TRUE(opened) << opened.error().step.toStdString();
    auto capture = std::move(*opened);
    std::mutex mutex;
    std::optional<SteadyClock::time_point> toldLong; // when the long pieces were told
    int toldMs = -1;
    capture->followRendersAhead([&](std::chrono::nanoseconds ahead) {
        std::lock_guard lock(mutex);
        toldMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(ahead).count());
        if (toldMs >= 1000 && !toldLong) toldLong = SteadyClock::now();
        if (toldMs < 1000) toldLong.reset();
    });
    ASSERT_TRUE(capture->start([](std::span<const SampleBuffer>, auto) {}));
    const auto told = [&] {
        std::lock_guard lock(mutex);
        return toldMs;
    };
    Tone steady("velmora_test_sink", 0, 30);
    std::optional<Tone> quick(std::in_place, "velmora_test_sink", 60, 30);
    ASSERT_TRUE(test::waitUntil([&] { return configuredSinkLatencyMs(server) < 100; }));
    ASSERT_TRUE(test::waitUntil([&] { return told() >= 0 && told() < 100; }, 10000)) << told();
    const auto left = SteadyClock::now();
    quick.reset();
    ASSERT_TRUE(test::waitUntil([&] { return told() >= 1000; }, 10000)) << told();
    std::lock_guard lock(mutex);
    const double after = std::chrono::duration<double>(*toldLong - left).count();
    // The server's word goes round at once; a sink's next long piece comes up to 2 s on.
    EXPECT_LT(after, 0.5) << "told the long pieces " << after << " s after the player left";
    capture->stop();
}

namespace {

// The same on PulseAudio and on PipeWire's Pulse server.
class VisualizerServersTest : public testing::TestWithParam<test::PrivatePulseServer::Kind> {
protected:
    void SetUp() override {
        if (!test::PrivatePulseServer::isInstalled(GetParam()))
            GTEST_SKIP() << test::PrivatePulseServer::name(GetParam())
                         << " is not installed (scripts/packages.txt installs it)";
        server.emplace(GetParam());
    }
    std::optional<test::PrivatePulseServer> server;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Servers, VisualizerServersTest,
                         testing::Values(test::PrivatePulseServer::Kind::pulseaudio,
                                         test::PrivatePulseServer::Kind::pipewire),
                         [](const auto& info) {
                             return std::string(test::PrivatePulseServer::name(info.param));
                         });

// A player that asks no latency plays on (on PulseAudio the sink renders 2 s at a time;
// PipeWire's Pulse server says it renders 0 ahead and hands on its sound in short quanta)
// while the server ends the capture again and again, at moments that fall anywhere in the
// sink's pieces: the status says receiving throughout, and once the player is gone it
// says what the capture then gets, in its time.
TEST_P(VisualizerServersTest, TheStatusStaysReceivingWhileTheServerEndsTheCapture) {
    ASSERT_TRUE(server->isRunning());
    AudioVisualizer visualizer(SystemAudio::platform(), BootTimeScheduler::shared());
    auto levels = std::make_shared<TimedLevels>();
    visualizer.addObserver(levels);
    visualizer.setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return recordStreams(*server).size() == 1; }));
    // Each status with when it was seen, and how long each thread on the sound's way (the
    // server's, and this process's but the main thread, which runs the check itself) had
    // waited for a processor by then.
    struct Seen {
        double at;
        std::map<QString, qint64> waits;
    };
    const QList<qint64> serverProcesses = server->processIds();
    const QString mainThread = QStringLiteral("/proc/self/task/%1").arg(getpid());
    const auto sample = [&] {
        std::map<QString, qint64> waits = test::processorWaitMsByThread("/proc/self/task");
        waits.erase(mainThread);
        for (qint64 process : serverProcesses)
            waits.merge(
                test::processorWaitMsByThread(QStringLiteral("/proc/%1/task").arg(process)));
        return Seen{nowSeconds(), std::move(waits)};
    };
    std::vector<Status> statuses{visualizer.status()};
    std::vector<Seen> seen, samples;
    const auto watch = [&](double forSeconds) {
        const double until = nowSeconds() + forSeconds;
        while (nowSeconds() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (samples.empty() || nowSeconds() - samples.back().at > 0.02)
                samples.push_back(sample());
            if (visualizer.status() != statuses.back()) {
                statuses.push_back(visualizer.status());
                seen.push_back(sample());
            }
        }
    };
    std::optional<Tone> tone(std::in_place, "velmora_test_sink", 0, 40);
    ASSERT_TRUE(test::waitUntil([&] {
        return visualizer.status() == Status(AudioVisualizer::Receiving{});
    }, 10000));
    statuses = {visualizer.status()};
    seen = {sample()};
    // How long the levels may stop before the status says so: what the sink renders ahead
    // and a margin, or the shortest gap.
    const double ahead = GetParam() == test::PrivatePulseServer::Kind::pulseaudio
                             ? configuredSinkLatencyMs(*server) / 1000.0
                             : 0.0;
    const double window =
        std::max(AudioVisualizer::stallDelay, ahead + AudioVisualizer::stallMargin);
    // Between 1.1 and 2.9 s apart: more than the pause before a restart that follows
    // another, and at every point of a 2 s piece.
    const double gaps[] = {1.3, 2.9, 1.7, 2.3, 1.1, 2.6, 1.9, 2.1};
    for (double gap : gaps) {
        watch(gap);
        const QStringList streams = recordStreams(*server);
        ASSERT_EQ(streams.size(), 1) << streams.join('\n').toStdString();
        const QString killed = streams.front().section('\t', 0, 0);
        ASSERT_TRUE(killSourceOutput(killed.toUInt()));
    }
    watch(3.0);
    // A wait for levels counts against the program unless, without what one thread on the
    // sound's way waited for a processor meanwhile, no level would have been missing for
    // the window: on a busy machine the kernel leaves the capture's thread, or the
    // server's, without a processor for more than a second at times, and the levels (or
    // word that the server ended the capture) come that much late.
    std::vector<Status> counted{statuses.front()};
    for (std::size_t i = 1; i < statuses.size(); ++i) {
        if (statuses[i] != Status(AudioVisualizer::Waiting{}) || i + 1 >= statuses.size()) {
            counted.push_back(statuses[i]);
            continue;
        }
        const double at = seen[i].at;
        double last = seen.front().at;
        for (const auto& level : levels->received)
            if (level.first < at) last = std::max(last, level.first);
        const auto before = std::ranges::find_if(samples.rbegin(), samples.rend(),
                                                 [&](const Seen& s) { return s.at <= last; });
        qint64 waited = 0;
        if (before != samples.rend())
            for (const auto& [thread, ms] : seen[i].waits) {
                const auto then = before->waits.find(thread);
                waited = std::max(waited, ms - (then == before->waits.end() ? 0 : then->second));
            }
        const double gap = at - last;
        std::cout << "waiting seen " << gap << " s after the last level; a thread on the sound's "
                  << "way waited " << waited / 1000.0 << " s of it\n";
        if (gap - waited / 1000.0 < window) {
            ++i; // and the receiving that follows
            continue;
        }
        counted.push_back(statuses[i]);
    }
    EXPECT_EQ(counted, (std::vector<Status>{AudioVisualizer::Receiving{}}));
    // The bars leave a level that is no longer fresh, and follow the levels again once the
    // sink's next piece comes.
    EXPECT_TRUE(test::waitUntil([&] { return visualizer.isReceivingAudio(); }, 4000));

    // Nothing plays: silence on a sink that keeps rendering, or nothing at all.
    tone.reset();
    EXPECT_TRUE(test::waitUntil([&] {
        return visualizer.status() != Status(AudioVisualizer::Receiving{});
    }, 4000)) << "within the pause that keeps receiving and a window";
    visualizer.setActive(false);
    visualizer.waitForControl();
}
