/*
 * Plays sample buffers over one server connection, with a separate stream for each voice. start()
 * builds the loop, the context and the streams in that order and blocks until they are ready; a
 * failure on the way tears down what was built and returns the error text. play() then only queues
 * its requests and does not wait for the server. The loop's thread works on the same context and
 * streams, so calls on them hold the loop's lock, except before the loop starts and after it has
 * stopped.
 */
#include "platform/linux/PulseSoundEngine.h"

#include <QScopeGuard>

#include <pulse/pulseaudio.h>

namespace velmora {

namespace {

// Runs in state callbacks on the loop's thread and wakes the waits in connect(), which then read
// the state again. The 0 means the loop does not pause until the woken thread has looked.
void signalLoop(void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

} // namespace

struct PulseSoundEngine::Private {
    int voices = 0;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::vector<pa_stream*> streams;
    // Set only after connect() has succeeded in full, so while it is true the loop and the context
    // are not null.
    bool running = false;

    // Has to be read before disconnect(), which clears the context that holds the error code.
    QString error() const {
        return QString::fromUtf8(
            pa_strerror(context ? pa_context_errno(context) : PA_ERR_INTERNAL));
    }

    // On failure it leaves loop, context and streams as far as they got; start() hands them to
    // disconnect().
    std::expected<void, QString> connect() {
        loop = pa_threaded_mainloop_new();
        if (!loop) return std::unexpected(QStringLiteral("no main loop"));
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Velmora");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.tarrow.velmora");
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        context =
            pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Velmora", properties);
        pa_proplist_free(properties);
        if (!context) return std::unexpected(QStringLiteral("no context"));
        pa_context_set_state_callback(
            context, [](pa_context*, void* l) { signalLoop(l); }, loop);
        if (pa_threaded_mainloop_start(loop) < 0)
            return std::unexpected(QStringLiteral("the main loop did not start"));
        pa_threaded_mainloop_lock(loop);
        // Releases the lock on every return below, before start() can call disconnect(): stopping
        // the loop with the lock held would deadlock.
        auto unlock = qScopeGuard([this] { pa_threaded_mainloop_unlock(loop); });
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::unexpected(error());
        // The wait gives up the lock while it sleeps, so the state can only change then, and
        // checking it first misses no signal.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(error());
            pa_threaded_mainloop_wait(loop);
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(sampleRate), 1};
        pa_buffer_attr attributes{};
        attributes.maxlength = uint32_t(-1);
        // The target is 30 ms of mono floats: at a rate of 48000 that would be 1440 frames, or
        // 5760 bytes.
        attributes.tlength = uint32_t(pa_usec_to_bytes(30 * PA_USEC_PER_MSEC, &spec));
        attributes.prebuf = 0; // play what is written at once, even a short sound
        attributes.minreq = uint32_t(-1);
        attributes.fragsize = uint32_t(-1);
        for (int i = 0; i < voices; ++i) {
            pa_stream* stream = pa_stream_new(context, "Velmora dial", &spec, nullptr);
            if (!stream) return std::unexpected(error());
            // Stored before it is connected, so that disconnect() also releases a stream that
            // fails below.
            streams.push_back(stream);
            pa_stream_set_state_callback(
                stream, [](pa_stream*, void* l) { signalLoop(l); }, loop);
            if (pa_stream_connect_playback(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY,
                                           nullptr, nullptr) < 0)
                return std::unexpected(error());
            for (;;) {
                const pa_stream_state_t state = pa_stream_get_state(stream);
                if (state == PA_STREAM_READY) break;
                if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(error());
                pa_threaded_mainloop_wait(loop);
            }
        }
        return {};
    }

    // Copes with a half-built connection and with repeated calls. The lock must not be held here.
    // Once the thread is joined, nothing else touches the objects; the loop is freed last because
    // the streams and the context use it.
    void disconnect() {
        if (loop) pa_threaded_mainloop_stop(loop); // joins the loop's thread
        for (pa_stream* stream : streams) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        streams.clear();
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (loop) pa_threaded_mainloop_free(loop);
        loop = nullptr;
        running = false;
    }
};

PulseSoundEngine::PulseSoundEngine(int voices)
    : d(std::make_unique<Private>()) {
    d->voices = voices;
}

PulseSoundEngine::~PulseSoundEngine() {
    d->disconnect();
}

std::expected<void, QString> PulseSoundEngine::start() {
    if (d->running) return {};
    auto connected = d->connect();
    if (!connected) {
        d->disconnect();
        return connected;
    }
    d->running = true;
    return {};
}

bool PulseSoundEngine::isRunning() const {
    if (!d->running) return false;
    // A server that went away leaves the context failed: the next play starts afresh.
    pa_threaded_mainloop_lock(d->loop);
    const bool ready = pa_context_get_state(d->context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(d->loop);
    return ready;
}

void PulseSoundEngine::stop() {
    d->disconnect();
}

void PulseSoundEngine::play(int voice, Samples samples) {
    if (!d->running || voice < 0 || voice >= int(d->streams.size()) || !samples || samples->empty())
        return;
    pa_threaded_mainloop_lock(d->loop);
    pa_stream* stream = d->streams[std::size_t(voice)];
    // The flush is not waited for: requests reach the server in order, so it drops the old sound
    // before the new one arrives. The unref gives up only our handle, not the request.
    if (pa_operation* flushed = pa_stream_flush(stream, nullptr, nullptr))
        pa_operation_unref(flushed);
    // With no free callback the server library copies the samples.
    pa_stream_write(stream, samples->data(), samples->size() * sizeof(float), nullptr, 0,
                    PA_SEEK_RELATIVE);
    pa_threaded_mainloop_unlock(d->loop);
}

std::unique_ptr<SoundEngine> SoundEngine::platform(int voices) {
    return std::make_unique<PulseSoundEngine>(voices);
}

} // namespace velmora
