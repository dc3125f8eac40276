/*
 * Compares successive battery readings and passes on an activity when the difference matters. The
 * constructor takes a baseline and then registers for change notices. A notice runs powerChanged,
 * which reads again, lets event judge the old and new readings, stores the new one and then calls
 * onEvent. The static read and event keep no state, so the last reading is all that is carried
 * between notices.
 */
#include "status/PowerMonitor.h"

#include "status/NumberValues.h"

#include <array>
#include <cmath>
#include <limits>

namespace velmora {

namespace {
constexpr std::array<qint64, 3> lowBatteryThresholds{20, 10, 5};

std::optional<qint64> integer(const QVariant& value) {
    if (!holdsInteger(value)) return std::nullopt;
    // An unsigned value above the signed maximum would turn negative in toLongLong, so it counts
    // as no integer.
    if (value.typeId() == QMetaType::ULongLong &&
        value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return value.toLongLong();
}
} // namespace

PowerMonitor::PowerMonitor(PowerSources& sources, std::function<void(TransientActivity)> onEvent)
    : onEvent(std::move(onEvent))
    , m_sources(sources)
    , m_last(read(sources)) {
    // The weak pointer expires with the monitor, so a later notice returns without touching
    // `this`.
    m_isListening = m_sources.notify([this, life = std::weak_ptr<int>(m_life)] {
        if (life.lock()) powerChanged();
    });
}

PowerMonitor::~PowerMonitor() = default;

std::optional<PowerMonitor::Snapshot> PowerMonitor::read(PowerSources& sources) {
    const auto descriptions = sources.descriptions();
    if (!descriptions) return std::nullopt;
    for (const QVariantMap& source : *descriptions) {
        const QVariant type = source.value(QStringLiteral("Type"));
        if (type.typeId() != QMetaType::QString || type.toString() != u"InternalBattery") continue;
        const auto current = integer(source.value(QStringLiteral("Current Capacity")));
        const auto maximum = integer(source.value(QStringLiteral("Max Capacity")));
        // Skipping here also keeps the division below from a zero maximum.
        if (!current || !maximum || *maximum <= 0) continue;
        const QVariant state = source.value(QStringLiteral("Power Source State"));
        const QVariant charging = source.value(QStringLiteral("Is Charging"));
        // 4100 of 5000 gives 82. A missing or wrongly typed state reads as on battery, not
        // charging.
        return Snapshot{
            std::llround(double(*current) / double(*maximum) * 100.0),
            state.typeId() == QMetaType::QString && state.toString() == u"AC Power",
            charging.typeId() == QMetaType::Bool && charging.toBool(),
        };
    }
    return std::nullopt;
}

std::optional<TransientActivity> PowerMonitor::event(const Snapshot& old, const Snapshot& now) {
    // A change of supply wins over the thresholds: 21 on the adapter to 19 on battery reports
    // onBattery, not low.
    if (old.isOnAC != now.isOnAC)
        return TransientActivity::power(now.percent, now.isOnAC
                                                         ? PowerState::pluggedIn(now.isCharging)
                                                         : PowerState::onBattery());
    // On the adapter both times: neither charging nor the level is news.
    if (now.isOnAC) return std::nullopt;
    // The old level must lie strictly above the threshold, so 21 to 20 reports and 20 to 19 does
    // not. A drop from 12 to 4 passes two thresholds but gives one activity.
    for (const qint64 threshold : lowBatteryThresholds)
        if (now.percent <= threshold && threshold < old.percent)
            return TransientActivity::power(now.percent, PowerState::low());
    return std::nullopt;
}

void PowerMonitor::powerChanged() {
    const auto now = read(m_sources);
    // A failed reading keeps the old baseline, so the next good one is compared across the gap.
    if (!now) return;
    // The first reading only sets the baseline.
    const auto activity = m_last ? event(*m_last, *now) : std::nullopt;
    // Stored before the callback, so last() already gives the new reading there.
    m_last = now;
    if (activity && onEvent) onEvent(*activity);
}

} // namespace velmora
