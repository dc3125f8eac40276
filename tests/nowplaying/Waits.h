// How long the now-playing tests wait for what other processes do (a child program that
// starts under the sanitizers, a player on the bus that answers): far beyond what it takes
// on a quiet machine, so that one loaded many times over still passes. A wait for a
// condition ends as soon as it holds, so the bound costs nothing when all is well.
#pragma once

namespace velmora::test {

inline constexpr int childWaitMs = 60000;

} // namespace velmora::test
