/*
 * Hands out one process-wide clock, built on the first call.
 */
#include "core/Clock.h"

namespace velmora {

Clock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

} // namespace velmora
