#pragma once

#include <functional>

namespace velmora {

// Runs `body` now, and again on a later turn of the main loop after any observable
// property that the last run read has changed. Several changes before the re-run cause
// one re-run, which sees them all. The loop ends when a run reads nothing observable,
// so a body that captures its owner weakly ends it by returning early once the owner
// is gone. Main thread only.
void keepObserving(std::function<void()> body);

} // namespace velmora
