// The computer's power sources, as the power monitor reads them: one description per
// source, and a call whenever any of them changes.
//
// A description is keyed the way the monitor reads it: "Type" ("InternalBattery" for
// the computer's own battery), "Current Capacity" and "Max Capacity" (integers),
// "Power Source State" ("AC Power" while on the adapter, "Battery Power" otherwise),
// "Is Charging" (Bool) and "Time to Empty" (minutes, when known). A key is left out
// when the system does not know its value.
#pragma once

#include <QList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velmora {

class PowerSources {
public:
    virtual ~PowerSources() = default;

    // The sources in the system's order; none when the power information cannot be read.
    virtual std::optional<QList<QVariantMap>> descriptions() = 0;

    // Calls `changed` on the main thread after every change of the power sources. False
    // when changes cannot be followed here; then `changed` is never called.
    virtual bool notify(std::function<void()> changed) = 0;
};

} // namespace velmora
