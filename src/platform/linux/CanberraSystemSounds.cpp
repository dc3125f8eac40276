#include "platform/linux/CanberraSystemSounds.h"
#include "core/BoundedRead.h"
#include "core/LoadedLibrary.h"

#include "core/Log.h"
#include "core/SerialQueue.h"

#include <QFile>
#include <QStandardPaths>

#include <canberra.h>


#include <algorithm>
#include <array>
#include <utility>

namespace velmora {

namespace {

constexpr const char* themeName = "freedesktop";

// Each classic sound name and the freedesktop event that sounds closest to it. The alert
// tones ("Droplet", "Cheers", ...) come from a tone library that does not exist here and
// have no counterpart in the theme, so they are no system sound: their players fall back
// to "Glass".
constexpr std::array<std::pair<const char*, const char*>, 14> events{{
    {"Glass", "complete"},
    {"Pop", "message-new-instant"},
    {"Ping", "bell"},
    {"Tink", "audio-volume-change"},
    {"Purr", "message"},
    {"Hero", "service-login"},
    {"Bottle", "dialog-information"},
    {"Submarine", "phone-outgoing-calling"},
    {"Blow", "trash-empty"},
    {"Funk", "dialog-warning"},
    {"Frog", "window-question"},
    {"Morse", "phone-outgoing-busy"},
    {"Sosumi", "suspend-error"},
    {"Basso", "dialog-error"},
}};

// libcanberra (and the sound-file libraries under it) loads when the first sound plays,
// not with the program: each library costs memory in every process that loads it.
// The calls below go through these pointers, which carry the functions' own names.
#define VELMORA_CANBERRA_FUNCTIONS(F) \
    F(ca_context_cancel) \
    F(ca_context_change_props) \
    F(ca_context_create) \
    F(ca_context_destroy) \
    F(ca_context_open) \
    F(ca_context_play) \
    F(ca_strerror)

VELMORA_CANBERRA_FUNCTIONS(VELMORA_LIBRARY_POINTER)

// Loads the library (the ABI of the headers here) once for the process; whether it is
// there.
bool loadCanberra() {
    static const bool loaded =
        loadLibrary("libcanberra.so.0", {VELMORA_CANBERRA_FUNCTIONS(VELMORA_LIBRARY_SYMBOL)},
                    lcSounds(), "System sounds cannot be played");
    return loaded;
}

class LibCanberra final : public CanberraSystemSounds::Driver {
public:
    ~LibCanberra() override { close(); }

    int open() override {
        if (!loadCanberra()) return CA_ERROR_NOTAVAILABLE;
        int error = ca_context_create(&m_context);
        if (error == CA_SUCCESS)
            error = ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Velmora",
                                            CA_PROP_APPLICATION_ID, "com.tarrow.velmora",
                                            CA_PROP_CANBERRA_XDG_THEME_NAME, themeName, nullptr);
        if (error == CA_SUCCESS) error = ca_context_open(m_context);
        if (error != CA_SUCCESS) close();
        return error;
    }
    int play(std::uint32_t id, const char* key, const char* value) override {
        return ca_context_play(m_context, id, key, value, nullptr);
    }
    void cancel(std::uint32_t id) override { ca_context_cancel(m_context, id); }
    void close() override {
        if (m_context) ca_context_destroy(m_context);
        m_context = nullptr;
    }

private:
    ca_context* m_context = nullptr;
};

} // namespace

// The driver and its state, shared by all sound objects. Play ids are handed out on the
// main thread; everything else here belongs to the queue.
struct CanberraSystemSounds::Context {
    Context(Scheduler& scheduler, std::unique_ptr<Driver> driver)
        : scheduler(scheduler)
        , driver(std::move(driver)) {}
    ~Context() {
        queue.async([this] {
            if (isOpen) this->driver->close();
        });
        // The queue, destroyed first, carries out what was asked before it ends.
    }

    // Plays on the queue; `at` is when play() was called, on the scheduler's clock.
    void play(std::uint32_t id, const char* key, const QByteArray& value, Instant at,
              const QString& label) {
        if (!opened(at, label)) return;
        report(driver->play(id, key, value.constData()),
               QStringLiteral("Could not play the sound \"%1\"").arg(label));
    }

    void cancel(std::uint32_t id) {
        if (isOpen) driver->cancel(id);
    }

    // Opens the driver unless it is open or a failure is too recent to try again.
    bool opened(Instant at, const QString& label) {
        if (isOpen) return true;
        if (retryAt && at < *retryAt) return false;
        const int error = driver->open();
        if (error == CA_SUCCESS) {
            isOpen = true;
            retryAt.reset();
            wait = Duration::zero();
            return true;
        }
        wait = wait == Duration::zero() ? seconds(firstRetry)
                                        : std::min(wait * 2, Duration(seconds(lastRetry)));
        retryAt = at + wait;
        report(error, QStringLiteral("Could not play the sound \"%1\"").arg(label));
        return false;
    }

    // Logs a failure as "<what>: <reason>" unless it repeats the last one.
    void report(int error, const QString& what) {
        if (error == CA_SUCCESS || error == lastError) {
            lastError = error;
            return;
        }
        lastError = error;
        qCWarning(lcSounds).noquote()
            << what + QStringLiteral(": ") +
                   (ca_strerror ? QString::fromUtf8(ca_strerror(error))
                                : QStringLiteral("libcanberra is not installed"));
    }

    Scheduler& scheduler;
    std::uint32_t nextID = 1; // main thread
    std::unique_ptr<Driver> driver;
    bool isOpen = false;
    std::optional<Instant> retryAt; // no new try before this
    Duration wait{};                // the wait after the last failure
    // The last failure reported, so playback that keeps failing the same way warns once.
    int lastError = CA_SUCCESS;
    SerialQueue queue{QStringLiteral("com.tarrow.velmora.sounds")};
};

namespace {

// A sound played by one property (a theme event or a file) under its own play id, so
// that stopping it cancels only this sound.
class CanberraSound final : public SystemSound {
public:
    CanberraSound(std::shared_ptr<CanberraSystemSounds::Context> context, const char* key,
                  QString value)
        : m_context(std::move(context))
        , m_id(m_context->nextID++)
        , m_key(key)
        , m_value(value.toUtf8())
        , m_label(qstrcmp(key, CA_PROP_MEDIA_FILENAME) == 0 ? redacted(value) : value) {}

    void play() override {
        // The context outlives its queue's work (it drains the queue as it ends).
        auto* context = m_context.get();
        m_context->queue.async([context, id = m_id, key = m_key, value = m_value,
                                at = m_context->scheduler.now(),
                                label = m_label] { context->play(id, key, value, at, label); });
    }

    void stop() override {
        auto* context = m_context.get();
        m_context->queue.async([context, id = m_id] { context->cancel(id); });
    }

    // One job instead of two: the queue's thread is woken once.
    void restart() override {
        auto* context = m_context.get();
        m_context->queue.async([context, id = m_id, key = m_key, value = m_value,
                                at = m_context->scheduler.now(), label = m_label] {
            context->cancel(id);
            context->play(id, key, value, at, label);
        });
    }

private:
    std::shared_ptr<CanberraSystemSounds::Context> m_context;
    std::uint32_t m_id;
    const char* m_key;
    QByteArray m_value;
    QString m_label; // paths of files are private in the log; event names are not
};

} // namespace

std::unique_ptr<CanberraSystemSounds::Driver> CanberraSystemSounds::libcanberra() {
    return std::make_unique<LibCanberra>();
}

CanberraSystemSounds::CanberraSystemSounds(Scheduler& scheduler, std::unique_ptr<Driver> driver)
    : m_context(std::make_shared<Context>(scheduler, std::move(driver))) {}

void CanberraSystemSounds::waitUntilIdle() {
    m_context->queue.sync([] {});
}

CanberraSystemSounds::~CanberraSystemSounds() = default;

std::optional<QString> CanberraSystemSounds::eventID(const QString& name) {
    for (const auto& [design, event] : events)
        if (name == QLatin1String(design)) return QString::fromLatin1(event);
    return std::nullopt;
}

std::optional<QString> CanberraSystemSounds::themeFile(const QString& eventID) {
    for (const char* extension : {"oga", "ogg", "wav"}) {
        const QString relative =
            QStringLiteral("sounds/%1/stereo/%2.%3").arg(themeName, eventID, extension);
        QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
        if (!path.isEmpty()) return path;
    }
    return std::nullopt;
}

std::shared_ptr<SystemSound> CanberraSystemSounds::named(const QString& name) {
    auto event = eventID(name);
    if (!event || !themeFile(*event)) return nullptr;
    return std::make_shared<CanberraSound>(m_context, CA_PROP_EVENT_ID, *event);
}

std::shared_ptr<SystemSound> CanberraSystemSounds::fromFile(const QString& path) {
    QFile file;
    if (!openRegularFile(file, path)) return nullptr;
    return std::make_shared<CanberraSound>(m_context, CA_PROP_MEDIA_FILENAME, path);
}

SystemSounds& SystemSounds::platform() {
    static CanberraSystemSounds sounds;
    return sounds;
}

} // namespace velmora
