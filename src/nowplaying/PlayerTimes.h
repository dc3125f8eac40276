// The bound on the times players report, in microseconds: one rule for the app and for
// the now-playing adapter's programs, which include this header as plain C++ (no toolkit).
#pragma once

#include <cstdint>

namespace velmora {

// Times of a track stay below this many microseconds either way: 2^53, about 285 years,
// the first count that JSON numbers no longer carry exactly. A length or a position at it
// or past it is no player's; such a length counts as unknown.
inline constexpr std::int64_t playerTimeLimitMicros = std::int64_t(1) << 53;

// Whether `micros` is a time a player may mean: less than playerTimeLimitMicros from 0.
// Every whole count converts to a double on the right side of the bound, so the one
// test serves counts and numbers alike; NaN is no time.
constexpr bool isPlayerTime(double micros) {
    return micros > -double(playerTimeLimitMicros) && micros < double(playerTimeLimitMicros);
}

} // namespace velmora
