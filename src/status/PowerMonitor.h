// Turns changes of the computer's battery into power activities: the adapter plugged in
// (charging or not), unplugged, and the level falling through 20, 10 or 5 percent while
// on battery. A computer without an internal battery never reports anything.
#pragma once

#include "activity/TransientActivity.h"
#include "platform/PowerSources.h"

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class PowerMonitor final {
public:
    struct Snapshot {
        qint64 percent = 0;
        bool isOnAC = false;
        bool isCharging = false;
        bool operator==(const Snapshot&) const = default;
    };

    // Takes the first reading at once and follows `sources` from then on; `sources`
    // must outlive the monitor. `onEvent` runs on the main thread.
    PowerMonitor(PowerSources& sources, std::function<void(TransientActivity)> onEvent);
    ~PowerMonitor();
    PowerMonitor(const PowerMonitor&) = delete;
    PowerMonitor& operator=(const PowerMonitor&) = delete;

    const std::function<void(TransientActivity)> onEvent;

    // The previous reading; absent while none could be taken.
    const std::optional<Snapshot>& last() const { return m_last; }
    // Whether changes are followed at all.
    bool isListening() const { return m_isListening; }

    // One reading of the internal battery: the first source of type "InternalBattery"
    // with integer capacities and a maximum above 0.
    static std::optional<Snapshot> read(PowerSources& sources);
    // The activity a change from `old` to `now` calls for, if any.
    static std::optional<TransientActivity> event(const Snapshot& old, const Snapshot& now);

private:
    void powerChanged();

    PowerSources& m_sources;
    std::optional<Snapshot> m_last;
    bool m_isListening = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
