// The timer's alarm: how often it rings.
#pragma once

#include "app/RawEnum.h"

#include <array>
#include <string_view>

namespace velmora {

// Defines the alarm's ringing modes and, through RawEnumTraits, the text paired with each. A new
// mode needs its own row and a larger table size.
struct TimerAlarm {
    enum class Ring { once, thrice, untilStopped };
};

template <>
struct RawEnumTraits<TimerAlarm::Ring> {
    static constexpr std::array<std::pair<TimerAlarm::Ring, std::string_view>, 3> table{{
        {TimerAlarm::Ring::once, "once"},
        {TimerAlarm::Ring::thrice, "thrice"},
        {TimerAlarm::Ring::untilStopped, "untilStopped"},
    }};
};

} // namespace velmora
