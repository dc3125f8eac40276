#pragma once

#include "core/Scheduler.h"
#include "platform/SystemSounds.h"

#include <cstdint>
#include <memory>

namespace velmora {

// Named sounds from the freedesktop sound theme, played through libcanberra (and so
// through the desktop's sound server). The classic sound names stand for theme events;
// a name exists when its event has a file in the theme. There is no tone library here.
//
// Opening the sound driver and playing can take milliseconds (far more without a sound
// server), so all libcanberra work runs on a queue of its own: play() and stop() return
// at once. When the driver cannot be opened, sounds are dropped without trying again
// for a while (30 s, doubling up to 10 minutes), measured on the given scheduler.
class CanberraSystemSounds final : public SystemSounds {
public:
    // The calls into libcanberra, made on the sound queue only. Tests give their own.
    class Driver {
    public:
        virtual ~Driver() = default;
        // Makes and opens the context (which loads a backend). A libcanberra error code;
        // after a failure there is no context.
        virtual int open() = 0;
        virtual int play(std::uint32_t id, const char* key, const char* value) = 0;
        virtual void cancel(std::uint32_t id) = 0;
        // Ends the context.
        virtual void close() = 0;
    };
    static std::unique_ptr<Driver> libcanberra();

    static constexpr double firstRetry = 30.0; // seconds without trying after a failure
    static constexpr double lastRetry = 600.0; // the longest wait

    explicit CanberraSystemSounds(Scheduler& scheduler = BootTimeScheduler::shared(),
                                  std::unique_ptr<Driver> driver = libcanberra());
    ~CanberraSystemSounds() override;

    std::shared_ptr<SystemSound> named(const QString& name) override;
    std::shared_ptr<SystemSound> fromFile(const QString& path) override;
    std::optional<QString> alertToneFolder() const override { return std::nullopt; }

    // Waits until the plays and stops asked for so far have been carried out.
    void waitUntilIdle();

    // The theme event that a sound name stands for, or none for a name we don't know.
    static std::optional<QString> eventID(const QString& name);
    // The file of a theme event, searched in the XDG data folders, or none.
    static std::optional<QString> themeFile(const QString& eventID);

    struct Context;

private:
    std::shared_ptr<Context> m_context;
};

} // namespace velmora
