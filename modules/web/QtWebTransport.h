// The web transport over Qt's network access manager: the module's own, and built into
// the test programs.
#pragma once

#include "platform/WebTransport.h"

namespace velmora {

// Made with the first call, on the main thread; lives until the process ends.
WebTransport& qtWebTransport();
// One of its own (its own connections), for a test that wants no connection of another.
std::unique_ptr<WebTransport> makeQtWebTransport();

} // namespace velmora
