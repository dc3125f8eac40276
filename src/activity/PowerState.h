// What the power source is doing, as a power activity reports it.
#pragma once

#include <variant>

namespace velmora {

struct PowerState {
    struct PluggedIn {
        bool isCharging = false;
        bool operator==(const PluggedIn&) const = default;
    };
    struct OnBattery {
        bool operator==(const OnBattery&) const = default;
    };
    struct Low {
        bool operator==(const Low&) const = default;
    };

    std::variant<PluggedIn, OnBattery, Low> value;

    static PowerState pluggedIn(bool isCharging) { return {PluggedIn{isCharging}}; }
    static PowerState onBattery() { return {OnBattery{}}; }
    static PowerState low() { return {Low{}}; }

    bool operator==(const PowerState&) const = default;
};

} // namespace velmora
