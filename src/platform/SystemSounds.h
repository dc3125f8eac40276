// Short sounds the system provides: its named sounds and the alert tones of its tone
// library. A sound object plays on by itself after play() returns.
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace velmora {

class SystemSound {
public:
    virtual ~SystemSound() = default;
    // Starts the sound and returns at once. Failures are the implementation's to log.
    virtual void play() = 0;
    // Silences the sound if it is sounding, so that the next play() starts it over.
    virtual void stop() = 0;
    // stop(), then play(); an implementation may hand both to its player at once.
    virtual void restart() {
        stop();
        play();
    }
};

class SystemSounds {
public:
    virtual ~SystemSounds() = default;

    // The system's sound of that name, or null when the system knows no such sound.
    virtual std::shared_ptr<SystemSound> named(const QString& name) = 0;
    // A sound made from a sound file, or null when the file cannot be opened.
    virtual std::shared_ptr<SystemSound> fromFile(const QString& path) = 0;
    // The folder of the system's alert tones, or none where there is no tone library.
    virtual std::optional<QString> alertToneFolder() const = 0;

    // The desktop's own sounds, made on first use.
    static SystemSounds& platform();
};

} // namespace velmora
