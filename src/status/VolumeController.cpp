/*
 * Answers a key press from cached state and lets the device catch up behind it. step() and
 * toggleMute() both begin with refreshed(), which reads the device when the cache has run out,
 * then change m_state and return it. A step normally leaves its level in m_wanted; writeWanted()
 * takes it to the queue, and the result comes back through the main thread to fetch the next one.
 * When no control keeps a level, the cache is dropped, so the next key press reads the device
 * again.
 */
#include "status/VolumeController.h"

#include "core/Log.h"
#include "core/MainThread.h"

#include <cmath>

namespace velmora {

namespace {

constexpr Duration cacheLife = std::chrono::seconds(1);
// How close a level read from the device must be to our own last level to be taken as
// ours: half a fine step, so a change made elsewhere still shows.
constexpr float ownLevelTolerance = 1.0f / 128;

float unitClamped(float level) {
    return std::min(std::max(level, 0.0f), 1.0f);
}

} // namespace

VolumeController::VolumeController(Scheduler& scheduler)
    : m_scheduler(scheduler) {}

VolumeController::~VolumeController() = default;

float VolumeController::stepped(float level, float delta) {
    const float size = std::abs(delta);
    if (size == 0) return unitClamped(level);
    // With level 0.4 and a step of 1/16, n is 6.4: up gives 7/16 = 0.4375, down gives 6/16 =
    // 0.375. The 0.001 lets a level a hair off a grid line count as on it, so rounding errors do
    // not cost a press.
    const float n = level / size;
    const float next =
        delta > 0 ? (std::floor(n + 0.001f) + 1) * size : (std::ceil(n - 0.001f) - 1) * size;
    return unitClamped(next);
}

void VolumeController::forget() {
    m_output.reset();
    m_seenAt.reset();
    m_wanted.reset();
}

std::optional<SystemVolume::Output> VolumeController::refreshed() {
    // Steps and mute changes renew m_seenAt too, so a held key keeps working from the cache
    // without reading the device.
    if (m_output && m_seenAt && m_scheduler.now() - *m_seenAt < cacheLife) return m_output;
    m_output = SystemVolume::output();
    if (!m_output) {
        forget();
        return std::nullopt;
    }
    SystemVolume::State state = SystemVolume::state(*m_output);
    // If our last level was 0.390625 and the device reports 0.39, ours is kept; the rounding to
    // sixteenths below would turn it into 0.375.
    const bool ours = m_ownLevel && m_ownLevel->first == m_output->uid &&
                      std::abs(state.level - m_ownLevel->second) < ownLevelTolerance;
    state.level = ours ? m_ownLevel->second : unitClamped(std::round(state.level * 16) / 16);
    m_state = state;
    m_seenAt = m_scheduler.now();
    return m_output;
}

std::optional<SystemVolume::State> VolumeController::step(float by) {
    const auto output = refreshed();
    if (!output) return std::nullopt;
    if (m_state.isMuted && by > 0 && SystemVolume::setMuted(false, *output))
        m_state.isMuted = false;
    if (output->volume.empty()) return std::nullopt;

    m_state.level = stepped(m_state.level, by);
    m_seenAt = m_scheduler.now();
    m_ownLevel = {output->uid, m_state.level};
    if (SystemVolume::quieted(*output)) {
        SystemVolume::setLevel(m_state.level, *output);
        m_state.isMuted = true;
    } else {
        // While a write runs this just replaces the waiting level, so three presses in that time
        // lead to one further write, with the third level.
        m_wanted = m_state.level;
        if (!m_isWriting) {
            m_isWriting = true;
            writeWanted(*output);
        }
    }
    return m_state;
}

std::optional<SystemVolume::State> VolumeController::toggleMute() {
    const auto output = refreshed();
    if (!output) return std::nullopt;
    // With nothing wanted, the finished write's return to the main thread ends the chain instead
    // of starting another write.
    m_wanted.reset();
    // A volume write still queued must not land after the mute change.
    m_writes.sync([] {});
    if (!SystemVolume::setMuted(!m_state.isMuted, *output)) return std::nullopt;
    m_state.isMuted = !m_state.isMuted;
    m_seenAt = m_scheduler.now();
    return m_state;
}

void VolumeController::writeWanted(const SystemVolume::Output& output) {
    if (!m_wanted) {
        m_isWriting = false;
        return;
    }
    const float level = *m_wanted;
    m_wanted.reset();
    // The queue works on copies; `this` is touched again only on the main thread, after the life
    // check.
    m_writes.async([output, level, life = std::weak_ptr<int>(m_life), this] {
        const float value = unitClamped(level);
        bool kept = false;
        for (const SystemVolume::Control& control : output.volume) {
            if (SystemVolume::write(value, control, output.device)) {
                kept = true;
                break;
            }
        }
        postToMain([output, value, kept, life, this] {
            if (life.expired()) return;
            if (kept) {
                writeWanted(output);
                return;
            }
            qCCritical(lcVolume, "No volume control of %s kept %f",
                       qUtf8Printable(redacted(output.uid)), double(value));
            forget();
            m_ownLevel.reset();
            m_isWriting = false;
        });
    });
}

} // namespace velmora
