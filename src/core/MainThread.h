// Calls posted to the main thread's event loop ("on the next turn of the main loop").
#pragma once

#include <functional>

namespace velmora {

// Queues `fn` to run on the main thread after the current event has been handled.
// Safe to call from any thread; dropped when the application object is gone.
void postToMain(std::function<void()> fn);

bool isMainThread();

} // namespace velmora
