// Reads that no tracking call records: for a view applying what it decided, which reads
// animated values that must not re-run its decision on every frame.
#pragma once

#include <functional>

namespace velmora {

// Runs `fn` outside every tracking call (defined with the observation facility).
void withoutObservationTracking(const std::function<void()>& fn);

} // namespace velmora
