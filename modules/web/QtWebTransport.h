// The web transport over Qt's network access manager: the module's own, and built into
// the test programs.
#pragma once

#include "platform/WebTransport.h"

namespace velmora {

// Made with the first call, on the main thread; lives until the process ends.
WebTransport& qtWebTransport();

} // namespace velmora
