#include "platform/linux/PulseSystemAudio.h"

#include "core/MainThread.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

namespace {

const char* const streamName = "Velmora Visualizer";

// A threaded main loop with one context. Every pa_* call happens under the loop's lock.
class PulseConnection {
public:
    // `threadName`: what the loop's thread is called (15 characters at most).
    explicit PulseConnection(const char* threadName) {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) return;
        pa_threaded_mainloop_set_name(m_loop, threadName);
        newContext();
    }
    ~PulseConnection() {
        if (!m_loop) return;
        stopLoop();
        dropContext();
        pa_threaded_mainloop_free(m_loop);
    }
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Joins the loop's thread: no callback runs after. An owner whose callbacks reach the
    // connection through itself stops the loop before it lets the connection go.
    void stopLoop() {
        if (!m_loop || m_stopped) return;
        pa_threaded_mainloop_stop(m_loop);
        m_stopped = true;
    }

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }
    void lock() { pa_threaded_mainloop_lock(m_loop); }
    void unlock() { pa_threaded_mainloop_unlock(m_loop); }
    void wait() { pa_threaded_mainloop_wait(m_loop); }

    // Starts the loop and connects. Never spawns a server.
    bool start() {
        if (!m_context || pa_threaded_mainloop_start(m_loop) < 0) return false;
        lock();
        const bool ok = connect();
        unlock();
        return ok;
    }
    // Connects the current context (lock held).
    bool connect() {
        return m_context &&
               pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }
    // Replaces the context by a new, unconnected one (lock held, never from one of the old
    // context's own callbacks). A context connects once: a server that went away is
    // reached again only through a new one, which also reads where the server is anew.
    void newContext() {
        dropContext();
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Velmora");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.tarrow.velmora");
        m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Velmora",
                                                 properties);
        pa_proplist_free(properties);
        if (m_context) pa_context_set_state_callback(m_context, &PulseConnection::signal, m_loop);
    }
    // Waits (lock held) until the context is ready or has failed.
    bool waitUntilReady() {
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            wait();
        }
    }
    int lastError() const { return m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL; }

    // Runs an operation to its end (lock held).
    void finish(pa_operation* operation) {
        if (!operation) return;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            wait();
        pa_operation_unref(operation);
    }

    static void signal(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

private:
    void dropContext() {
        if (!m_context) return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_stopped = false;
};

struct ServerInfoReply {
    pa_threaded_mainloop* loop;
    std::optional<std::string> text;
    pa_sample_spec spec{};
    pa_usec_t configuredLatency = 0; // of a sink: how far ahead it renders for its players
    uint32_t index = PA_INVALID_INDEX; // of a sink
};

void defaultSinkReply(pa_context*, const pa_server_info* info, void* data) {
    auto* reply = static_cast<ServerInfoReply*>(data);
    if (info && info->default_sink_name) reply->text = info->default_sink_name;
    pa_threaded_mainloop_signal(reply->loop, 0);
}

void monitorReply(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* reply = static_cast<ServerInfoReply*>(data);
    if (eol == 0 && info && info->monitor_source_name) {
        reply->text = info->monitor_source_name;
        reply->spec = info->sample_spec;
        reply->configuredLatency = info->configured_latency;
        reply->index = info->index;
    }
    pa_threaded_mainloop_signal(reply->loop, 0);
}

class PulseCapture final : public AudioCapture {
public:
    PulseCapture(std::unique_ptr<PulseConnection> connection, double blocksPerSecond)
        : m_connection(std::move(connection))
        , m_blocksPerSecond(blocksPerSecond) {}
    ~PulseCapture() override { stop(); }

    std::expected<void, AudioCaptureError> open() {
        PulseConnection& pulse = *m_connection;
        if (!pulse.start()) return failure("Connecting to the sound server", pulse.lastError());
        pulse.lock();
        auto result = openLocked();
        pulse.unlock();
        return result;
    }

    AudioStreamFormat format() const override { return m_format; }
    std::chrono::nanoseconds rendersAhead() const override { return m_rendersAhead; }
    void followRendersAhead(AheadHandler onChange) override {
        m_connection->lock();
        m_onAhead = std::move(onChange);
        m_connection->unlock();
    }

    std::expected<void, AudioCaptureError> start(BlockHandler onBlock, EndHandler onEnd) override {
        PulseConnection& pulse = *m_connection;
        pulse.lock();
        m_onBlock = std::move(onBlock);
        m_onEnd = std::move(onEnd);
        pa_stream_set_read_callback(m_stream, &PulseCapture::readable, this);
        if (m_onAhead) {
            // A player that comes or goes moves how far ahead the sink renders, but the
            // server tells that only as the player's own event, not as a change of the
            // sink: each player's coming, going or moving has the sink asked again. A new
            // latency is also read with each fresh timing of the sound (readable()).
            pa_context_set_subscribe_callback(pulse.context(), &PulseCapture::sinkEvent, this);
            if (pa_operation* subscribed =
                    pa_context_subscribe(pulse.context(),
                                         pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK |
                                                                PA_SUBSCRIPTION_MASK_SINK_INPUT),
                                         nullptr, nullptr))
                pa_operation_unref(subscribed);
        }
        bool stillCorked = true;
        struct Done {
            pa_threaded_mainloop* loop;
            bool* stillCorked;
        } done{pulse.loop(), &stillCorked};
        pulse.finish(pa_stream_cork(
            m_stream, 0,
            [](pa_stream*, int success, void* data) {
                auto* d = static_cast<Done*>(data);
                *d->stillCorked = !success;
                pa_threaded_mainloop_signal(d->loop, 0);
            },
            &done));
        const int error = pulse.lastError();
        pulse.unlock();
        if (stillCorked) return failure("Starting the record stream", error);
        return {};
    }

    void stop() override {
        if (!m_connection) return;
        m_connection->lock();
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        m_onEnd = nullptr;
        m_onAhead = nullptr;
        m_connection->unlock();
        m_connection->stopLoop();
        m_connection.reset();
    }

private:
    static std::unexpected<AudioCaptureError> failure(const char* step, int status) {
        return std::unexpected(AudioCaptureError{QString::fromUtf8(step), status});
    }

    std::expected<void, AudioCaptureError> openLocked() {
        PulseConnection& pulse = *m_connection;
        if (!pulse.waitUntilReady())
            return failure("Connecting to the sound server", pulse.lastError());

        ServerInfoReply sink{pulse.loop(), {}, {}};
        pulse.finish(pa_context_get_server_info(pulse.context(), defaultSinkReply, &sink));
        if (!sink.text || sink.text->empty())
            return failure("Reading the default output device", PA_ERR_NOENTITY);

        ServerInfoReply monitor{pulse.loop(), {}, {}};
        pulse.finish(pa_context_get_sink_info_by_name(pulse.context(), sink.text->c_str(),
                                                      monitorReply, &monitor));
        if (!monitor.text || monitor.text->empty())
            return failure("Reading the monitor source", PA_ERR_NOENTITY);
        // The latency the sink renders for is the length of the pieces its monitor hands
        // on (2 s on a null sink that only `paplay` plays to, as an idle one).
        m_rendersAhead = std::chrono::microseconds(monitor.configuredLatency);
        m_toldAhead = monitor.configuredLatency;
        m_sinkIndex = monitor.index;

        // Floats at the sink's own rate and channel count; the server converts.
        const pa_sample_spec wanted{PA_SAMPLE_FLOAT32NE, monitor.spec.rate, monitor.spec.channels};
        if (!pa_sample_spec_valid(&wanted))
            return failure("Reading the monitor source", PA_ERR_INVALID);
        m_stream = pa_stream_new(pulse.context(), streamName, &wanted, nullptr);
        if (!m_stream) return failure("Opening the record stream", pulse.lastError());
        pa_stream_set_state_callback(m_stream, &PulseCapture::stateChanged, this);
        // The record stream asks no latency of its own (no ADJUST_LATENCY): PulseAudio then
        // leaves the sink rendering at its players' pace, and sends what it renders as it
        // comes, in fragments of at most `fragsize`. PipeWire's Pulse server asks the graph
        // for a quantum of the fragment's length rounded down to a power of two instead:
        // under 2048 frames at 48 kHz, its usual largest quantum, the whole graph and
        // every player on it would wake twice as often. So fragments are never shorter
        // than that, and about as long as the consumer's period otherwise; the reader
        // cuts them to its period.
        const double framesPerBlock = std::max(1.0, std::floor(wanted.rate / m_blocksPerSecond));
        m_blockBytes = pa_frame_size(&wanted) * std::size_t(framesPerBlock);
        const double quantumFrames = std::ceil(largestQuantum * wanted.rate);
        pa_buffer_attr attributes{};
        attributes.maxlength = uint32_t(-1);
        attributes.fragsize =
            uint32_t(pa_frame_size(&wanted) * std::max(framesPerBlock, quantumFrames));
        const int flags = PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE;
        if (pa_stream_connect_record(m_stream, monitor.text->c_str(), &attributes,
                                     pa_stream_flags_t(flags)) < 0)
            return failure("Opening the record stream", pulse.lastError());
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state))
                return failure("Opening the record stream", pulse.lastError());
            pulse.wait();
        }

        const pa_sample_spec* spec = pa_stream_get_sample_spec(m_stream);
        if (!spec || !pa_sample_spec_valid(spec))
            return failure("Reading the tap format", PA_ERR_INTERNAL);
        m_spec = *spec;
        m_format.isLinearPCM = true;
        m_format.isFloat = spec->format == PA_SAMPLE_FLOAT32NE;
        m_format.bitsPerChannel = int(pa_sample_size(spec) * 8);
        m_format.isNonInterleaved = false; // Pulse streams are always interleaved
        m_format.sampleRate = spec->rate;
        m_format.channelsPerFrame = spec->channels;
        return {};
    }

    // On the loop's thread, with its lock held.
    static void stateChanged(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        pa_threaded_mainloop_signal(self->m_connection->loop(), 0);
        // Killed by the server (or its connection lost) while it ran; our own stop
        // removes this callback before it disconnects.
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && self->m_onEnd)
            std::exchange(self->m_onEnd, nullptr)();
    }

    // How long until the next frame to read is heard, from the stream's timing: the
    // monitor hands on what its sink renders, and the sink plays it out later by its
    // latency. The timing is a snapshot of the server's counters; the time since it was
    // taken is counted off. Nothing while the server has not told its timing.
    static std::optional<double> secondsUntilHeard(pa_stream* stream) {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        pa_usec_t latency = 0;
        int negative = 0;
        if (!timing || pa_stream_get_latency(stream, &latency, &negative) < 0) return std::nullopt;
        // For a record stream a "negative latency" is data read before it is heard.
        const double s = double(latency) / double(PA_USEC_PER_SEC);
        // The latency already counts what the server recorded while the snapshot travelled
        // to us: it holds from the snapshot's arrival, its timestamp plus that transport.
        const double age = (double(pa_timeval_age(&timing->timestamp)) -
                            double(timing->transport_usec)) /
                           double(PA_USEC_PER_SEC);
        return (negative ? s : -s) - std::max(0.0, age);
    }

    // A change of the monitored sink, or a player that came, went or moved (on any sink:
    // the event does not say which): the sink's latency may have moved.
    static void sinkEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index,
                          void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
            (facility == PA_SUBSCRIPTION_EVENT_SINK &&
             (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE &&
             index == self->m_sinkIndex))
            self->readRendersAhead();
    }
    // Asks the sink how far ahead it renders now, and tells a change.
    void readRendersAhead() {
        if (!m_onAhead || m_sinkIndex == PA_INVALID_INDEX) return;
        pa_operation* asked = pa_context_get_sink_info_by_index(
            m_connection->context(), m_sinkIndex,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* self = static_cast<PulseCapture*>(data);
                if (eol != 0 || !info || !self->m_onAhead) return;
                if (info->configured_latency == self->m_toldAhead) return;
                self->m_toldAhead = info->configured_latency;
                self->m_onAhead(std::chrono::microseconds(info->configured_latency));
            },
            this);
        if (asked) pa_operation_unref(asked);
    }

    // New sound is read with fresh timing: the first after a pause (a sink that renders
    // in long pieces hands each one on at once, and its latency moves with what plays),
    // and otherwise once a second. The sound waits in the stream's queue meanwhile; one
    // question at a time.
    static void readable(pa_stream* stream, size_t, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        if (self->m_askingTiming) return;
        const auto now = std::chrono::steady_clock::now();
        const bool fresh = self->m_lastTiming && now - *self->m_lastTiming < timingLifetime &&
                           now - self->m_lastRead < pauseBeforeNewTiming;
        self->m_lastRead = now;
        if (!fresh) {
            self->readRendersAhead();
            if (pa_operation* asked =
                    pa_stream_update_timing_info(stream, &PulseCapture::timingUpdated, self)) {
                self->m_askingTiming = true;
                pa_operation_unref(asked);
                return;
            }
        }
        self->readAll(stream);
    }
    static void timingUpdated(pa_stream* stream, int success, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        self->m_askingTiming = false;
        const auto now = std::chrono::steady_clock::now();
        if (success) self->m_lastTiming = now;
        self->m_lastRead = now;
        self->readAll(stream);
    }

    void readAll(pa_stream* stream) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point readAt = Clock::now();
        // The frames of one delivery are heard one after the other from that moment on.
        const double ahead = secondsUntilHeard(stream).value_or(0.0);
        const double bytesPerSecond = double(pa_bytes_per_second(&m_spec));
        std::size_t offset = 0; // bytes of this delivery before the current block
        const void* samples = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &samples, &bytes) < 0) return;
            if (bytes == 0) return;
            // A hole (no data) is skipped; the analyzer only sees real samples.
            if (samples && m_onBlock) {
                const auto* bytesIn = static_cast<const char*>(samples);
                for (std::size_t at = 0; at < bytes; at += m_blockBytes) {
                    const SampleBuffer buffer{reinterpret_cast<const float*>(bytesIn + at),
                                              std::min(m_blockBytes, bytes - at)};
                    const double heardIn = ahead + double(offset + at) / bytesPerSecond -
                                           std::chrono::duration<double>(Clock::now() - readAt)
                                               .count();
                    m_onBlock(std::span(&buffer, 1),
                              std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::duration<double>(heardIn)));
                }
            }
            offset += bytes;
            pa_stream_drop(stream);
        }
    }

    static constexpr std::chrono::seconds timingLifetime{1};
    static constexpr std::chrono::milliseconds pauseBeforeNewTiming{100};

    // PipeWire's usual largest quantum, 2048 frames at 48 kHz, in seconds.
    static constexpr double largestQuantum = 2048.0 / 48000.0;

    std::unique_ptr<PulseConnection> m_connection;
    double m_blocksPerSecond;
    std::size_t m_blockBytes = 0; // the longest block handed on, in bytes (whole frames)
    pa_stream* m_stream = nullptr;
    pa_sample_spec m_spec{};
    AudioStreamFormat m_format;
    std::chrono::nanoseconds m_rendersAhead{};
    uint32_t m_sinkIndex = PA_INVALID_INDEX;
    BlockHandler m_onBlock;
    EndHandler m_onEnd;
    AheadHandler m_onAhead;
    pa_usec_t m_toldAhead = 0; // loop thread only: the sink's latency last read
    // Loop thread only: whether fresh timing is asked for, when it last came, when sound
    // last came.
    bool m_askingTiming = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastTiming;
    std::chrono::steady_clock::time_point m_lastRead;
};

// Follows the server's default sink by its change events; tells only of real changes.
// The server itself may go away and come back (a restart, a late start at login): the
// default output is then gone, and back, and each is told. Meanwhile a new connection
// is tried after each pause, the pauses doubling up to half a minute, so that waiting
// for a server that never comes costs next to nothing.
class PulseDefaultOutputWatch final : public AudioListener {
public:
    static constexpr pa_usec_t firstPause = PA_USEC_PER_SEC;
    static constexpr pa_usec_t longestPause = 30 * PA_USEC_PER_SEC;

    explicit PulseDefaultOutputWatch(std::function<void()> onChange)
        : m_onChange(std::move(onChange))
        , m_connection(std::make_unique<PulseConnection>("audio-watch")) {
        if (!m_connection->context()) return;
        watchState();
        if (!m_connection->start()) {
            m_connection->lock();
            connectionLost();
            m_connection->unlock();
        }
    }
    ~PulseDefaultOutputWatch() override {
        // The loop's callbacks reach the connection through m_connection, which reset()
        // empties before the connection stops its thread.
        m_connection->stopLoop();
        m_connection.reset();
    }

private:
    // The rest runs on the loop's thread, with its lock held.
    void watchState() {
        pa_context_set_state_callback(m_connection->context(),
                                      &PulseDefaultOutputWatch::stateChanged, this);
    }
    static void stateChanged(pa_context* context, void* data) {
        auto* self = static_cast<PulseDefaultOutputWatch*>(data);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            self->connected(context);
        else if (!PA_CONTEXT_IS_GOOD(state))
            self->connectionLost();
    }
    void connected(pa_context* context) {
        m_pause = firstPause;
        pa_context_set_subscribe_callback(context, &PulseDefaultOutputWatch::event, this);
        pa_operation* operation = pa_context_subscribe(
            context,
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
            nullptr, nullptr);
        if (operation) pa_operation_unref(operation);
        m_ready = true;
        readDefault(false);
        // A server that is back (or that came after us) may have any default output.
        if (m_missed) postToMain(m_onChange);
        m_missed = false;
    }
    void connectionLost() {
        if (m_ready) postToMain(m_onChange); // the default output went with the server
        m_ready = false;
        m_known.reset();
        m_missed = true;
        if (m_retry) return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_connection->loop());
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), m_pause);
        m_pause = std::min(m_pause * 2, longestPause);
        m_retry = api->time_new(api, &when, &PulseDefaultOutputWatch::retry, this);
    }
    static void retry(pa_mainloop_api* api, pa_time_event* timer, const timeval*, void* data) {
        auto* self = static_cast<PulseDefaultOutputWatch*>(data);
        api->time_free(timer);
        self->m_retry = nullptr;
        // Outside the old context's callbacks, so it can go.
        self->m_connection->newContext();
        if (!self->m_connection->context()) return;
        self->watchState();
        if (!self->m_connection->connect()) self->connectionLost();
    }
    static void event(pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
        static_cast<PulseDefaultOutputWatch*>(data)->readDefault(true);
    }
    // Nothing is allocated per question: a question that its context drops unanswered (the
    // watch going while it connects, the server going) leaves nothing behind.
    void readDefault(bool tell) {
        pa_operation* operation = pa_context_get_server_info(
            m_connection->context(),
            tell ? &PulseDefaultOutputWatch::defaultRead<true>
                 : &PulseDefaultOutputWatch::defaultRead<false>,
            this);
        if (operation) pa_operation_unref(operation);
    }
    template <bool tell>
    static void defaultRead(pa_context*, const pa_server_info* info, void* data) {
        if (!info) return;
        auto& watch = *static_cast<PulseDefaultOutputWatch*>(data);
        const std::string name = info->default_sink_name ? info->default_sink_name : "";
        const bool changed = watch.m_known && *watch.m_known != name;
        watch.m_known = name;
        if (changed && tell) postToMain(watch.m_onChange);
    }

    std::function<void()> m_onChange;
    // Loop thread only: the default sink last seen, whether the connection is up, whether
    // a server was missed since the last connection, the pending retry.
    std::optional<std::string> m_known;
    bool m_ready = false;
    bool m_missed = false;
    pa_time_event* m_retry = nullptr;
    pa_usec_t m_pause = firstPause;
    std::unique_ptr<PulseConnection> m_connection;
};

} // namespace

std::expected<std::unique_ptr<AudioCapture>, AudioCaptureError>
PulseSystemAudio::openCapture(double blocksPerSecond) {
    auto capture = std::make_unique<PulseCapture>(std::make_unique<PulseConnection>("audio-tap"),
                                                  blocksPerSecond);
    if (auto opened = capture->open(); !opened) {
        capture->stop();
        return std::unexpected(opened.error());
    }
    return capture;
}

std::unique_ptr<AudioListener>
PulseSystemAudio::watchDefaultOutput(std::function<void()> onChange) {
    return std::make_unique<PulseDefaultOutputWatch>(std::move(onChange));
}

SystemAudio& SystemAudio::platform() {
    static PulseSystemAudio audio;
    return audio;
}

} // namespace velmora
