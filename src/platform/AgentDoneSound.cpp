/*
 * Turns a sound name into a playable object and restarts it. Lookup goes from the cache to the
 * alert tone files and then to the named system sounds; playing and naming share it, so both agree
 * on when the fallback applies. Source, cache and picker list live in one static state and are
 * replaced together.
 */
#include "platform/AgentDoneSound.h"

#include "platform/SystemSounds.h"

#include <QFileInfo>
#include <QHash>

namespace velmora {

namespace {

const QStringList tones = {"Droplet", "Cheers", "Slide", "Antic", "Rattle", "Passage", "Portal"};
const QStringList classic = {"Glass",     "Pop",  "Ping", "Tink", "Purr",  "Hero",   "Bottle",
                             "Submarine", "Blow", "Funk", "Frog", "Morse", "Sosumi", "Basso"};
const QString fallback = QStringLiteral("Glass");

struct Sounds {
    SystemSounds* source = nullptr;
    // Sound objects by the name asked for; a failed lookup stores nothing.
    QHash<QString, std::shared_ptr<SystemSound>> loaded;
    // Empty until the first read, which differs from a list that was read.
    std::optional<QStringList> available;

    SystemSounds& system() { return source ? *source : SystemSounds::platform(); }
};

Sounds& state() {
    static Sounds sounds;
    return sounds;
}

} // namespace

void AgentDoneSound::play(const QString& name) {
    if (name.isEmpty()) return;
    auto object = sound(name);
    // When the fallback is missing too, nothing sounds.
    if (!object) object = sound(fallback);
    if (!object) return;
    object->restart();
}

const QStringList& AgentDoneSound::available() {
    auto& available = state().available;
    if (!available) {
        available.emplace();
        for (const QString& tone : tones)
            if (toneURL(tone)) available->append(tone);
        available->append(classic);
    }
    return *available;
}

QString AgentDoneSound::playedName(const QString& name) {
    if (name.isEmpty()) return {};
    // This lookup also loads the sound, so a later play finds it in the cache.
    return sound(name) ? name : fallback;
}

void AgentDoneSound::useSystemSounds(SystemSounds* sounds) {
    // References returned earlier by available() do not survive this.
    state() = Sounds{sounds, {}, {}};
}

std::optional<QString> AgentDoneSound::toneURL(const QString& name) {
    auto folder = state().system().alertToneFolder();
    if (!folder) return std::nullopt;
    QString path = *folder + QLatin1Char('/') + name + QStringLiteral("-EncoreInfinitum.caf");
    if (!QFileInfo::exists(path)) return std::nullopt;
    return path;
}

std::shared_ptr<SystemSound> AgentDoneSound::sound(const QString& name) {
    auto& loaded = state().loaded;
    if (auto it = loaded.constFind(name); it != loaded.constEnd()) return *it;
    std::shared_ptr<SystemSound> object;
    // A tone file wins over a system sound of the same name; one that yields no object falls
    // through to it.
    if (auto file = toneURL(name)) object = state().system().fromFile(*file);
    if (!object) object = state().system().named(name);
    // A name that failed is looked up again next time, so a sound installed later can be found.
    if (object) loaded.insert(name, object);
    return object;
}

} // namespace velmora
