// The volume and mute keys' way to the system volume.
//
// A key press must be answered at once with the level and muted state to show, while
// finding the output is slow and a volume write may block in the driver. So the
// controller keeps the default output and its state for a second after each use,
// computes new levels itself on a grid, answers with them at once, and writes on a
// serial queue: at most one write in flight, and only the newest wanted level next.
#pragma once

#include "core/Scheduler.h"
#include "core/SerialQueue.h"
#include "status/SystemVolume.h"

#include <memory>
#include <optional>
#include <utility>

namespace velmora {

class VolumeController final {
public:
    // `scheduler` gives the time the cache is measured by.
    explicit VolumeController(Scheduler& scheduler = BootTimeScheduler::shared());
    ~VolumeController();
    VolumeController(const VolumeController&) = delete;
    VolumeController& operator=(const VolumeController&) = delete;

    // Moves the level to the next multiple of |by| in its direction (up when positive).
    // The state to show, or none when the volume cannot be stepped. Main thread.
    std::optional<SystemVolume::State> step(float by);
    // The state to show, or none when muting cannot be changed. Main thread.
    std::optional<SystemVolume::State> toggleMute();

    // The state last read or answered, while the output is known; none without one.
    std::optional<SystemVolume::State> known() const {
        return m_output ? std::optional(m_state) : std::nullopt;
    }

    // A level write is under way or waiting (for tests and diagnostics).
    bool isWriting() const { return m_isWriting; }

    // A step of `delta` from `level` on the grid of |delta|, clamped to 0 to 1.
    static float stepped(float level, float delta);

private:
    std::optional<SystemVolume::Output> refreshed();
    void writeWanted(const SystemVolume::Output& output);
    void forget();

    Scheduler& m_scheduler;
    SerialQueue m_writes{QStringLiteral("com.tarrow.velmora.volume")};
    std::optional<SystemVolume::Output> m_output;
    SystemVolume::State m_state;
    std::optional<Instant> m_seenAt;
    std::optional<float> m_wanted;
    bool m_isWriting = false;
    // The last level this controller answered with, so that reading the device again
    // does not snap away a fine step of our own.
    std::optional<std::pair<QString, float>> m_ownLevel; // device uid and level
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
