/*
 * Asks a PulseAudio server about its sinks and changes them, turning the library's asynchronous
 * calls into blocking ones. A public method hands a request to run(), which has ready() connect if
 * needed, starts the operation under the loop's lock and waits until the library's thread has
 * filled in a shared Call. Nothing is cached, so each query is a fresh round trip. Server events
 * go the other way: they arrive on the library's thread, are posted to the main thread and reach
 * the listeners through dispatch(). The loop's lock guards the context, while the listeners belong
 * to the main thread.
 */
#include "platform/linux/PulseAudioHardware.h"

#include "core/Log.h"
#include "core/MainThread.h"
#include "core/PacedLog.h"

#include <QStringList>
#include <QTimer>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;
// Applies separately to connecting in ready() and to the answer in run(), so one request can hold
// its caller for about 4 s, and a method that sends two requests for longer.
constexpr auto answerLimit = std::chrono::seconds(2);
// Counted from the start of an attempt. Until it has passed, ready() refuses at once instead of
// blocking each caller on a server that is away.
constexpr auto reconnectPause = std::chrono::seconds(2);

// An own copy of what is needed from pa_sink_info: the library's structure and its strings are
// valid only during the callback, while the asking thread reads them later.
struct Sink {
    struct Port {
        QString name;
        QString description;
        quint32 type = PA_DEVICE_PORT_TYPE_UNKNOWN;
        int available = PA_PORT_AVAILABLE_UNKNOWN;
    };
    quint32 index = PA_INVALID_INDEX;
    QString name;
    QString description;
    pa_cvolume volume{};
    pa_channel_map map{};
    bool mute = false;
    QString bus;
    QString formFactor;
    QString driver;
    std::vector<Port> ports;
    QString activePort;
};

QString property(const pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

Sink sinkFrom(const pa_sink_info& info) {
    Sink sink;
    sink.index = info.index;
    sink.name = QString::fromUtf8(info.name ? info.name : "");
    sink.description = QString::fromUtf8(info.description ? info.description : "");
    sink.volume = info.volume;
    sink.map = info.channel_map;
    sink.mute = info.mute != 0;
    sink.bus = property(info.proplist, PA_PROP_DEVICE_BUS);
    sink.formFactor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    sink.driver = QString::fromUtf8(info.driver ? info.driver : "");
    for (quint32 i = 0; i < info.n_ports; ++i) {
        const pa_sink_port_info* port = info.ports[i];
        sink.ports.push_back({QString::fromUtf8(port->name), QString::fromUtf8(port->description),
                              port->type, port->available});
    }
    if (info.active_port) sink.activePort = QString::fromUtf8(info.active_port->name);
    return sink;
}

// The name is tried as well because a port's type may be unknown: "analog-output-headphones"
// counts even without a type.
bool isHeadphonePort(const Sink::Port& port) {
    return port.type == PA_DEVICE_PORT_TYPE_HEADPHONES ||
           port.name.contains(QLatin1String("headphone"), Qt::CaseInsensitive);
}

// A headphone output that has something plugged in.
const Sink::Port* pluggedHeadphones(const Sink& sink) {
    for (const Sink::Port& port : sink.ports) {
        // A port whose availability is unknown does not count, so a socket that cannot sense its
        // plug is never reported as plugged in.
        if (isHeadphonePort(port) && port.available == PA_PORT_AVAILABLE_YES) return &port;
    }
    return nullptr;
}

// The order decides. HDMI is tested before the built-in buses because such outputs often sit on
// the PCI bus too: bus "pci" with the active port "hdmi-output-0" gives hdmi, and the same bus
// with "analog-output-speaker" gives builtIn. Ports other than the active one are passed over.
quint32 transportOf(const Sink& sink) {
    if (sink.bus == QLatin1String("bluetooth")) return Transport::bluetooth;
    if (sink.bus == QLatin1String("usb")) return Transport::usb;
    for (const Sink::Port& port : sink.ports) {
        if (port.name != sink.activePort) continue;
        if (port.type == PA_DEVICE_PORT_TYPE_HDMI ||
            port.name.contains(QLatin1String("hdmi"), Qt::CaseInsensitive))
            return Transport::hdmi;
    }
    if (sink.driver.contains(QLatin1String("raop"))) return Transport::airPlay;
    if (sink.formFactor == QLatin1String("internal") || sink.bus == QLatin1String("pci") ||
        sink.bus == QLatin1String("platform") || sink.bus == QLatin1String("isa"))
        return Transport::builtIn;
    return Transport::unknown;
}

// PA_VOLUME_NORM (65536) is full level. The server allows amplification above it, which is cut to
// 1: 32768 gives 0.5, and 98304 gives 1.0 rather than 1.5.
float levelOf(pa_volume_t volume) {
    return std::min(1.0f, float(volume) / float(PA_VOLUME_NORM));
}

// The reverse of levelOf() up to full level: 0.5 gives 32768. Levels outside 0 to 1 are clamped
// first, so this never asks for amplification.
pa_volume_t volumeOf(float level) {
    return pa_volume_t(std::lround(double(std::clamp(level, 0.0f, 1.0f)) * PA_VOLUME_NORM));
}

// One request to the server and its answer. The library's thread fills it in and
// finishes it; the asking thread waits for that, for a while.
struct Call {
    // Guards done and success. The results below are written without it, but before finish(), and
    // the asker reads them only after seeing done under this mutex, which orders the two threads.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool success = false;
    std::vector<Sink> sinks;
    QString defaultSink;

    void finish(bool ok) {
        {
            std::lock_guard lock(mutex);
            success = ok;
            done = true;
        }
        finished.notify_all();
    }
};
using Holder = std::shared_ptr<Call>;

// Called once per sink with eol 0, then a last time with eol above 0 at the end of the list or
// below 0 on an error. Two sinks make three calls. Only the last one finishes the Call and frees
// the holder, so neither happens twice.
void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* holder = static_cast<Holder*>(data);
    if (info) (*holder)->sinks.push_back(sinkFrom(*info));
    if (eol == 0) return;
    (*holder)->finish(eol > 0);
    delete holder;
}

void onSuccess(pa_context*, int success, void* data) {
    auto* holder = static_cast<Holder*>(data);
    (*holder)->finish(success != 0);
    delete holder;
}

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto* holder = static_cast<Holder*>(data);
    if (info && info->default_sink_name)
        (*holder)->defaultSink = QString::fromUtf8(info->default_sink_name);
    (*holder)->finish(info != nullptr);
    delete holder;
}

// How an event is sorted for the listeners: sinks came or went, the server's own settings changed,
// one sink changed, or a working connection broke.
enum class Change { devices, defaultOutput, sink, connectionLost };

// Device numbers are sink indexes plus one: the server counts sinks from 0, which to the
// callers means "no device".
AudioHardware::DeviceID deviceOf(uint32_t index) {
    // Sink 0 becomes device 1. The invalid index becomes 0, and indexOf() turns that back into the
    // invalid index.
    return index == PA_INVALID_INDEX ? 0 : index + 1;
}
uint32_t indexOf(AudioHardware::DeviceID device) {
    return device == 0 ? PA_INVALID_INDEX : device - 1;
}

} // namespace

// Has to be owned by a shared_ptr: posted tasks and timers hold weak references made from it, and
// do nothing to the listeners once it is gone.
struct PulseAudioHardware::Private : std::enable_shared_from_this<Private> {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr; // guarded by the loop's lock
    // Held by ready() for the whole attempt, also while it lets go of the loop's lock to wait, so
    // that two threads cannot both replace the context. It is taken before the loop's lock, never
    // after it.
    std::mutex connecting;
    std::optional<Clock::time_point> lastAttempt;
    // Stays true after the first connection, which is how ready() tells a reconnection from a
    // first start.
    bool wasReady = false;
    // Set once a context has become ready. onState() compares against it to tell a broken
    // connection from an attempt that failed.
    const pa_context* subscribed = nullptr; // the context whose events are asked for
    bool warned = false; // in this outage
    // A server that restarts again and again would write the same line at each outage:
    // said once, then counted per minute. Main thread only.
    PacedLog unavailableLog;

    // Main thread only.
    ListenerID nextListener = 0;
    // The three maps draw their keys from one counter, so an id is in one map at most. The first
    // id is 1.
    std::map<ListenerID, std::function<void()>> devicesListeners;
    std::map<ListenerID, std::function<void()>> defaultListeners;
    std::map<ListenerID, std::pair<DeviceID, std::function<void()>>> jackListeners;

    // Starts the library's thread but does not connect; the first request or listener does.
    // Without a loop, ready() fails from then on.
    explicit Private(Scheduler& scheduler)
        : unavailableLog(scheduler, PulseAudioHardware::logPeriod, sayUnavailable,
                         sayUnavailableCounts) {
        loop = pa_threaded_mainloop_new();
        if (loop && pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    ~Private() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        dropContext();
        pa_threaded_mainloop_unlock(loop);
        // Stopping waits for the loop's thread to end, and that thread may need the lock to get
        // there, so the lock has to be released first.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Call with the loop's lock held. The callbacks go first because disconnecting changes the
    // context's state, and onState() would take a deliberate drop for a lost connection. Clearing
    // subscribed keeps a new context that lands at the same address from passing for one already
    // subscribed.
    void dropContext() {
        if (!context) return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        subscribed = nullptr;
    }

    // Once per outage. Any thread: the line is paced on the main thread.
    void warn(const char* what) {
        if (warned) return;
        warned = true;
        const QString line = QStringLiteral("Sound server unavailable: ") + QString::fromUtf8(what);
        if (isMainThread()) {
            unavailableLog.add(line);
            return;
        }
        postToMain([weak = weak_from_this(), line] {
            if (const auto alive = weak.lock())
                alive->unavailableLog.add(line);
            else
                sayUnavailable(line);
        });
    }
    static void sayUnavailable(const QString& line) {
        qCWarning(lcVolume, "%s", qUtf8Printable(line));
    }
    static void sayUnavailableCounts(int total, const std::map<QString, int>& byLine) {
        QStringList counts;
        for (const auto& [line, count] : byLine)
            counts << QStringLiteral("%1 (%2)").arg(line).arg(count);
        qCWarning(lcVolume, "Said %d more time(s) in %g s: %s", total,
                  PulseAudioHardware::logPeriod, qUtf8Printable(counts.join(QStringLiteral("; "))));
    }

    // Connected and ready, connecting first when needed. Any thread.
    bool ready() {
        if (!loop) {
            warn("no main loop");
            return false;
        }
        std::lock_guard guard(connecting);
        pa_threaded_mainloop_lock(loop);
        // A missing context counts as a failed one, so the first connection and a reconnection
        // take the same path.
        pa_context_state_t state = context ? pa_context_get_state(context) : PA_CONTEXT_FAILED;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const auto now = Clock::now();
            if (lastAttempt && now - *lastAttempt < reconnectPause) {
                pa_threaded_mainloop_unlock(loop);
                return false;
            }
            lastAttempt = now;
            dropContext();
            context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Velmora");
            if (context) pa_context_set_state_callback(context, onState, this);
            // The no-autospawn flag keeps the library from starting a server of its own just
            // because the app asked.
            if (!context ||
                pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                // The error text is read from the context, so the warning comes before the drop.
                warn(context ? pa_strerror(pa_context_errno(context)) : "no context");
                dropContext();
                pa_threaded_mainloop_unlock(loop);
                return false;
            }
        }
        // The lock is released around each sleep because the library's thread needs it to carry
        // the connection forward. Other threads cannot swap the context meanwhile, since they wait
        // on connecting.
        const auto deadline = Clock::now() + answerLimit;
        while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY &&
               PA_CONTEXT_IS_GOOD(state) && Clock::now() < deadline) {
            pa_threaded_mainloop_unlock(loop);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pa_threaded_mainloop_lock(loop);
        }
        const bool isReady = state == PA_CONTEXT_READY;
        if (!isReady) {
            warn(pa_strerror(pa_context_errno(context)));
            // A half-made connection is given up here, so that a later call starts afresh instead
            // of waiting on it again.
            dropContext();
        } else if (subscribed != context) {
            subscribed = context;
            subscribe();
            // After a new connection, whatever listeners knew may be out of date: the
            // server's earlier state, or that no server answered.
            if (wasReady || warned) postChange(Change::devices, 0);
            // Changed only after the test above, so a first connection with no failure before it
            // announces nothing. Clearing warned lets the next outage be logged.
            wasReady = true;
            warned = false;
        }
        pa_threaded_mainloop_unlock(loop);
        return isReady;
    }

    void postChange(Change change, DeviceID index) {
        postToMain([weak = weak_from_this(), change, index] {
            if (const auto alive = weak.lock()) alive->dispatch(change, index);
        });
    }

    // A connection that breaks leaves the listeners to find out what is gone, and the
    // backend to follow the server until it is back. Attempts that never connected
    // tell nobody.
    static void onState(pa_context* c, void* data) {
        const pa_context_state_t state = pa_context_get_state(c);
        if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED) return;
        auto* self = static_cast<Private*>(data);
        if (self->subscribed != c) return;
        self->postChange(Change::connectionLost, 0);
    }

    // Main thread: tries to connect again after each pause while anyone listens; the
    // new connection tells the listeners (ready() posts the change). A server that
    // restarts or starts late at login is back within the first pauses; on a system
    // without one the pauses double, up to half a minute, so that waiting for it costs
    // next to nothing.
    static constexpr std::chrono::milliseconds firstFollowPause =
        reconnectPause + std::chrono::milliseconds(100);
    // With the doubling, the pauses run 2.1, 4.2, 8.4, 16.8 and then 30 s, where 33.6 is cut. The
    // extra 0.1 s in the first one lets reconnectPause run out before the timer fires; otherwise
    // ready() would refuse without trying.
    static constexpr std::chrono::milliseconds longestFollowPause = std::chrono::seconds(30);
    // A timer is pending. Further calls change nothing then, so there is one chain of attempts
    // however many listeners ask.
    bool following = false;
    std::chrono::milliseconds followPause = firstFollowPause;
    void followReconnect() {
        if (following) return;
        following = true;
        QTimer::singleShot(followPause, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) return;
            // Cleared before the attempt, since the call at the end could not set the next timer
            // otherwise.
            self->following = false;
            if (self->devicesListeners.empty() && self->defaultListeners.empty() &&
                self->jackListeners.empty()) {
                self->followPause = firstFollowPause;
                return;
            }
            if (self->ready()) {
                self->followPause = firstFollowPause;
                return;
            }
            self->followPause = std::min(self->followPause * 2, longestFollowPause);
            self->followReconnect();
        });
    }

    // Sends one request and waits for its answer; null when it failed or took too long.
    Holder run(const std::function<pa_operation*(pa_context*, void*)>& start) {
        if (!ready()) return nullptr;
        auto call = std::make_shared<Call>();
        // The callback gets a shared reference of its own. If the asker stops waiting, the Call
        // stays alive for as long as the library may still write to it.
        auto* holder = new Holder(call);
        pa_threaded_mainloop_lock(loop);
        // Checked again under the lock: another thread may have dropped the context since ready()
        // returned.
        pa_operation* operation = context ? start(context, holder) : nullptr;
        pa_threaded_mainloop_unlock(loop);
        // No operation means no callback, so the holder has to be freed here.
        if (!operation) {
            delete holder;
            return nullptr;
        }
        const auto deadline = Clock::now() + answerLimit;
        bool answered = false;
        while (!answered && Clock::now() < deadline) {
            std::unique_lock lock(call->mutex);
            answered = call->finished.wait_for(lock, std::chrono::milliseconds(50),
                                               [&] { return call->done; });
            if (answered) break;
            // Released before the loop's lock is taken. The callback holds the loop's lock when
            // finish() takes this mutex, so taking them here in the opposite order could lock both
            // threads up.
            lock.unlock();
            pa_threaded_mainloop_lock(loop);
            // A request the library gave up on (the connection broke) never answers.
            const bool cancelled = pa_operation_get_state(operation) == PA_OPERATION_CANCELLED;
            pa_threaded_mainloop_unlock(loop);
            if (cancelled) break;
        }
        pa_threaded_mainloop_lock(loop);
        if (!answered) {
            // Still waiting, or given up: the callback will never free the holder now.
            if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                pa_operation_cancel(operation);
            // With the loop's lock held the state cannot change. DONE means that the callback ran
            // after the last check and freed the holder itself; in the other cases it is freed
            // here, so exactly once.
            if (pa_operation_get_state(operation) != PA_OPERATION_DONE) delete holder;
        }
        pa_operation_unref(operation);
        pa_threaded_mainloop_unlock(loop);
        if (!answered) {
            qCWarning(lcVolume, "The sound server did not answer");
            return nullptr;
        }
        // A refusal, such as for an index that no longer exists, also gives null: callers cannot
        // tell it from silence.
        return call->success ? call : nullptr;
    }

    std::optional<Sink> sink(DeviceID device) {
        if (device == 0) return std::nullopt;
        const Holder call = run([device](pa_context* c, void* data) {
            return pa_context_get_sink_info_by_index(c, indexOf(device), onSinkInfo, data);
        });
        if (!call || call->sinks.empty()) return std::nullopt;
        return call->sinks.front();
    }

    bool succeeded(const std::function<pa_operation*(pa_context*, void*)>& start) {
        return run(start) != nullptr;
    }

    // Call with the loop's lock held. The answer is not awaited: waiting here would stop the very
    // thread that delivers it. Dropping the reference does not cancel the request.
    void subscribe() {
        pa_context_set_subscribe_callback(context, onEvent, this);
        const auto mask =
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* o = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(o);
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index,
                        void* data) {
        auto* self = static_cast<Private*>(data);
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // The mask lets in sinks and the server. A removed sink 3 is posted as devices with number
        // 4, and a new volume on it as sink with number 4.
        Change change = Change::sink;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
            change = Change::defaultOutput;
        else if (kind != PA_SUBSCRIPTION_EVENT_CHANGE)
            change = Change::devices;
        self->postChange(change, deviceOf(index));
    }

    void dispatch(Change change, DeviceID index) {
        if (change == Change::connectionLost) {
            change = Change::devices;
            if (!following) followPause = firstFollowPause; // there was a server a moment ago
            followReconnect();
        }
        // A lost or new connection changes everything at once.
        const bool everything = index == 0 && change == Change::devices;
        // Number 0 stands for the whole server here. A single sink that comes or goes has a number
        // of its own and does not fire the default-output listeners.
        if (change == Change::devices) fire(devicesListeners);
        if (change == Change::defaultOutput || everything) fire(defaultListeners);
        if (change != Change::sink) return;
        // A listener may remove itself or others while it runs. The copy keeps the loop and the
        // running function valid, and the lookup skips those removed meanwhile. Changes of volume
        // or mute arrive here as well as those of a jack.
        const auto jacks = jackListeners;
        for (const auto& [id, entry] : jacks) {
            if (entry.first == index && jackListeners.contains(id)) entry.second();
        }
    }

    static void fire(const std::map<ListenerID, std::function<void()>>& listeners) {
        // Copied because a listener may add or remove listeners. One added now is first called at
        // the next change.
        const auto copy = listeners;
        for (const auto& [id, fn] : copy)
            fn();
    }
};

PulseAudioHardware::PulseAudioHardware(Scheduler& scheduler)
    : d(std::make_shared<Private>(scheduler)) {}

PulseAudioHardware::~PulseAudioHardware() = default;

AudioHardware& AudioHardware::platform() {
    static PulseAudioHardware hardware;
    return hardware;
}

// Two requests: the server names its default sink, and the number comes from looking up that name.
// A sink that vanishes between them gives nothing.
std::optional<AudioHardware::DeviceID> PulseAudioHardware::defaultOutputDevice() {
    const Holder server = d->run([](pa_context* c, void* data) {
        return pa_context_get_server_info(c, onServerInfo, data);
    });
    if (!server || server->defaultSink.isEmpty()) return std::nullopt;
    const QByteArray name = server->defaultSink.toUtf8();
    const Holder call = d->run([&name](pa_context* c, void* data) {
        return pa_context_get_sink_info_by_name(c, name.constData(), onSinkInfo, data);
    });
    if (!call || call->sinks.empty()) return std::nullopt;
    return deviceOf(call->sinks.front().index);
}

// The server takes the default by name, so the number is looked up first.
bool PulseAudioHardware::setDefaultOutputDevice(DeviceID device) {
    const auto sink = d->sink(device);
    if (!sink) return false;
    const QByteArray name = sink->name.toUtf8();
    return d->succeeded([&name](pa_context* c, void* data) {
        return pa_context_set_default_sink(c, name.constData(), onSuccess, data);
    });
}

// An empty list means that the server has no sinks; nothing means that it could not be asked.
std::optional<std::vector<AudioHardware::DeviceID>> PulseAudioHardware::devices() {
    const Holder call = d->run([](pa_context* c, void* data) {
        return pa_context_get_sink_info_list(c, onSinkInfo, data);
    });
    if (!call) return std::nullopt;
    std::vector<DeviceID> ids;
    for (const Sink& sink : call->sinks)
        ids.push_back(deviceOf(sink.index));
    return ids;
}

std::optional<QString> PulseAudioHardware::deviceUID(DeviceID device) {
    const auto sink = d->sink(device);
    if (!sink || sink->name.isEmpty()) return std::nullopt;
    // The name serves as the lasting identifier, because the server may give the same sink another
    // index after a restart.
    return sink->name;
}

std::optional<QString> PulseAudioHardware::name(DeviceID device) {
    const auto sink = d->sink(device);
    if (!sink) return std::nullopt;
    if (!sink->description.isEmpty()) return sink->description;
    if (!sink->name.isEmpty()) return sink->name;
    return std::nullopt;
}

int PulseAudioHardware::outputStreamCount(DeviceID device) {
    // A sink counts as one stream. 0 also covers a server that does not answer.
    return d->sink(device) ? 1 : 0;
}

std::optional<bool> PulseAudioHardware::isHidden(DeviceID device) {
    if (!d->sink(device)) return std::nullopt;
    return false;
}

std::optional<quint32> PulseAudioHardware::transportType(DeviceID device) {
    const auto sink = d->sink(device);
    if (!sink) return std::nullopt;
    return transportOf(*sink);
}

std::optional<bool> PulseAudioHardware::isPrivateAggregate(DeviceID) {
    return std::nullopt; // the server has no private aggregates
}

bool PulseAudioHardware::canSetVirtualMainVolume(DeviceID) {
    // The three virtual volume methods refuse without asking the server; volume is set per channel
    // instead.
    return false;
}

std::optional<float> PulseAudioHardware::virtualMainVolume(DeviceID) {
    return std::nullopt;
}

bool PulseAudioHardware::setVirtualMainVolume(DeviceID, float) {
    return false;
}

// Volume belongs to the channels, numbered from 1, and mute to the main element alone. A stereo
// sink takes elements 1 and 2 here and refuses 3.
bool PulseAudioHardware::canSetVolume(DeviceID device, quint32 element) {
    if (element == mainElement) return false;
    const auto sink = d->sink(device);
    return sink && element <= sink->volume.channels;
}

std::optional<float> PulseAudioHardware::volume(DeviceID device, quint32 element) {
    const auto sink = d->sink(device);
    if (!sink || element == mainElement || element > sink->volume.channels) return std::nullopt;
    // Elements count from 1 and the array from 0: element 2 reads values[1]. The range check above
    // keeps the index inside the sink's channels.
    return levelOf(sink->volume.values[element - 1]);
}

bool PulseAudioHardware::setVolume(DeviceID device, quint32 element, float level) {
    auto sink = d->sink(device);
    if (!sink || element == mainElement || element > sink->volume.channels) return false;
    // The server takes the volumes of all channels together, so the current set is read, one entry
    // is changed and the whole set goes back.
    pa_cvolume volume = sink->volume;
    volume.values[element - 1] = volumeOf(level);
    return d->succeeded([device, &volume](pa_context* c, void* data) {
        return pa_context_set_sink_volume_by_index(c, indexOf(device), &volume, onSuccess, data);
    });
}

bool PulseAudioHardware::hasMute(DeviceID device, quint32 element) {
    // The element is tested first, so asking about a single channel costs no request.
    return element == mainElement && d->sink(device).has_value();
}

bool PulseAudioHardware::canSetMute(DeviceID device, quint32 element) {
    return hasMute(device, element);
}

std::optional<bool> PulseAudioHardware::isMuted(DeviceID device, quint32 element) {
    const auto sink = d->sink(device);
    if (!sink || element != mainElement) return std::nullopt;
    return sink->mute;
}

bool PulseAudioHardware::setMuted(DeviceID device, quint32 element, bool muted) {
    if (element != mainElement || device == 0) return false;
    // Sent without looking the sink up: if it is gone, the server refuses and the result is false.
    return d->succeeded([device, muted](pa_context* c, void* data) {
        return pa_context_set_sink_mute_by_index(c, indexOf(device), muted, onSuccess, data);
    });
}

std::optional<std::pair<quint32, quint32>>
PulseAudioHardware::preferredStereoChannels(DeviceID device) {
    const auto sink = d->sink(device);
    if (!sink) return std::nullopt;
    std::optional<quint32> left;
    std::optional<quint32> right;
    for (quint32 i = 0; i < sink->map.channels; ++i) {
        // The first channel at each front position wins, numbered from 1 as volume() expects. A
        // map of front left, front right and LFE gives 1 and 2; a mono map has neither position
        // and gives nothing.
        if (sink->map.map[i] == PA_CHANNEL_POSITION_FRONT_LEFT && !left) left = i + 1;
        if (sink->map.map[i] == PA_CHANNEL_POSITION_FRONT_RIGHT && !right) right = i + 1;
    }
    if (!left || !right) return std::nullopt;
    return std::pair{*left, *right};
}

std::optional<quint32> PulseAudioHardware::outputChannelCount(DeviceID device) {
    const auto sink = d->sink(device);
    if (!sink) return std::nullopt;
    return sink->volume.channels;
}

std::optional<bool> PulseAudioHardware::playsToHeadphones(DeviceID device) {
    const auto sink = d->sink(device);
    if (!sink) return std::nullopt;
    // Judged by what is plugged in, not by which port is active.
    return pluggedHeadphones(*sink) != nullptr;
}

std::optional<QString> PulseAudioHardware::headphonesName(DeviceID device) {
    const auto sink = d->sink(device);
    if (!sink) return std::nullopt;
    for (const Sink::Port& port : sink->ports) {
        // The plug does not matter here: the first headphone port with a description gives the
        // name, even with nothing connected.
        if (isHeadphonePort(port) && !port.description.isEmpty()) return port.description;
    }
    return std::nullopt;
}

// A listener that comes before the sound server (the app started at login ahead of it)
// hears of it once it answers.
AudioHardware::ListenerID PulseAudioHardware::addDevicesListener(std::function<void()> fn) {
    // This also connects and asks for the server's events, without which a listener would hear
    // nothing if no request had been made before. It can block while the connection is made.
    const bool ready = d->ready();
    d->devicesListeners[++d->nextListener] = std::move(fn);
    if (!ready) d->followReconnect();
    return d->nextListener;
}

AudioHardware::ListenerID PulseAudioHardware::addDefaultOutputListener(std::function<void()> fn) {
    const bool ready = d->ready();
    d->defaultListeners[++d->nextListener] = std::move(fn);
    if (!ready) d->followReconnect();
    return d->nextListener;
}

std::optional<AudioHardware::ListenerID>
PulseAudioHardware::addJackListener(DeviceID device, std::function<void()> fn) {
    // The sink has to exist now. A server that does not answer gives nothing too, and no attempts
    // to reconnect are started for it.
    if (!d->sink(device)) return std::nullopt;
    d->jackListeners[++d->nextListener] = {device, std::move(fn)};
    return d->nextListener;
}

void PulseAudioHardware::removeListener(ListenerID listener) {
    // The caller does not say which kind of listener it is. Erasing an unknown id does nothing, so
    // trying all three maps is enough.
    d->devicesListeners.erase(listener);
    d->defaultListeners.erase(listener);
    d->jackListeners.erase(listener);
}

} // namespace velmora
