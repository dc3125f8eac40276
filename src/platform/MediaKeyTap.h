// Catches the special keys of the user's session (volume, mute, brightness, media) before
// the system acts on them, so that the app can carry them out itself.
//
// Keys are named by the system's numbers for its special keys: 0 sound up, 1 sound down,
// 2 brightness up, 3 brightness down, 7 mute, 16 play, 17 next, 18 previous, 19 fast
// forward, 20 rewind, 21 to 23 keyboard illumination up, down and toggle.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <set>
#include <vector>

namespace velmora {

class MediaKeyTap {
public:
    struct Modifiers {
        bool option = false; // Alt
        bool shift = false;
        bool operator==(const Modifiers&) const = default;
    };

    struct KeyEvent {
        qint64 code = 0;
        bool isDown = false;
        // A key-down that holding the key produced.
        bool isRepeat = false;
        Modifiers modifiers;
        bool operator==(const KeyEvent&) const = default;
    };

    enum class EventType {
        key,
        // The system stopped delivering because the handler was too slow.
        disabledByTimeout,
        // The tap was taken away from outside the app.
        disabledByUserInput,
    };

    // Answers true to swallow the event (only a caught key can be swallowed). Called on
    // the main thread; the event is meaningful for `key` only.
    using Handler = std::function<bool(EventType, const KeyEvent&)>;

    // The keys taken from the system (`caught`, each with every one of the modifier
    // sets) and the keys only watched (`reported`: the system acts on them too).
    struct Catch {
        std::set<qint64> caught;
        std::vector<Modifiers> modifiers;
        std::set<qint64> reported;
        bool operator==(const Catch&) const = default;
    };

    enum class Result {
        // Installed, though keys another program holds may not be caught yet (heldKeys()).
        installed,
        // A permission the user controls keeps the keys from the app; trying again later
        // may succeed.
        notTrusted,
        failed,
    };

    virtual ~MediaKeyTap() = default;

    // Whether this session offers a way to catch keys at all.
    virtual bool isAvailable() const = 0;
    // Whether a caught key that the handler does not swallow still reaches the system.
    // Where keys are taken by grabbing them (X11) nothing else gets them.
    virtual bool passesDeclinedKeys() const { return true; }
    virtual bool isInstalled() const = 0;
    // Does nothing and answers `installed` while installed.
    virtual Result install(const Catch& keys, Handler handler) = 0;
    // The keys to catch that another program holds: the system gives them to it until it
    // lets go. Empty while nothing is installed.
    virtual std::set<qint64> heldKeys() const = 0;
    // Tries again to catch the held keys; answers those still held.
    virtual std::set<qint64> catchHeldKeys() = 0;
    // Turns delivery on again after the system disabled it.
    virtual void enable() = 0;
    // Gives every key back; safe to call when nothing is installed.
    virtual void uninstall() = 0;
};

// A key's name in lower case ("volume up", "mute"), its number for keys without one.
inline QString mediaKeyName(qint64 key) {
    switch (key) {
    case 0:
        return QStringLiteral("volume up");
    case 1:
        return QStringLiteral("volume down");
    case 2:
        return QStringLiteral("brightness up");
    case 3:
        return QStringLiteral("brightness down");
    case 7:
        return QStringLiteral("mute");
    default:
        return QString::number(key);
    }
}

} // namespace velmora
