#include "platform/linux/CanberraSystemSounds.h"

#include "core/Log.h"

#include <QFile>
#include <QStandardPaths>

#include <canberra.h>

#include <array>
#include <utility>

namespace velmora {

namespace {

constexpr const char* themeName = "freedesktop";

// Each design name and the freedesktop event that sounds closest to it.
constexpr std::array<std::pair<const char*, const char*>, 21> events{{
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
    {"Droplet", "device-added"},
    {"Cheers", "phone-incoming-call"},
    {"Slide", "device-removed"},
    {"Antic", "window-attention"},
    {"Rattle", "camera-shutter"},
    {"Passage", "service-logout"},
    {"Portal", "network-connectivity-established"},
}};

} // namespace

// One libcanberra context for all sound objects, made when the first sound plays.
struct CanberraSystemSounds::Context {
    ca_context* context = nullptr;
    uint32_t nextID = 1;
    // The last failure reported, so playback that keeps failing the same way warns once.
    int lastError = CA_SUCCESS;

    ~Context() {
        if (context) ca_context_destroy(context);
    }

    ca_context* get() {
        if (context) return context;
        int error = ca_context_create(&context);
        if (error == CA_SUCCESS)
            error = ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Velmora",
                                            CA_PROP_APPLICATION_ID, "com.tarrow.velmora",
                                            CA_PROP_CANBERRA_XDG_THEME_NAME, themeName, nullptr);
        if (error != CA_SUCCESS) {
            report(error, QStringLiteral("Could not set up sound playback"));
            if (context) ca_context_destroy(context);
            context = nullptr;
        }
        return context;
    }

    // Logs a failure as "<what>: <reason>" unless it repeats the last one.
    void report(int error, const QString& what) {
        if (error == CA_SUCCESS || error == lastError) {
            lastError = error;
            return;
        }
        lastError = error;
        qCWarning(lcSounds).noquote()
            << what + QStringLiteral(": ") + QString::fromUtf8(ca_strerror(error));
    }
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
        , m_value(std::move(value)) {}

    void play() override {
        ca_context* context = m_context->get();
        if (!context) return;
        const QByteArray value = m_value.toUtf8();
        int error = ca_context_play(context, m_id, m_key, value.constData(), nullptr);
        m_context->report(error, QStringLiteral("Could not play the sound \"%1\"").arg(label()));
    }

    void stop() override {
        if (m_context->context) ca_context_cancel(m_context->context, m_id);
    }

private:
    // Paths of files are private in the log; event names are not.
    QString label() const {
        return qstrcmp(m_key, CA_PROP_MEDIA_FILENAME) == 0 ? redacted(m_value) : m_value;
    }

    std::shared_ptr<CanberraSystemSounds::Context> m_context;
    uint32_t m_id;
    const char* m_key;
    QString m_value;
};

} // namespace

CanberraSystemSounds::CanberraSystemSounds()
    : m_context(std::make_shared<Context>()) {}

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return std::make_shared<CanberraSound>(m_context, CA_PROP_MEDIA_FILENAME, path);
}

SystemSounds& SystemSounds::platform() {
    static CanberraSystemSounds sounds;
    return sounds;
}

} // namespace velmora
