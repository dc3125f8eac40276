#pragma once

#include "platform/TrayHost.h"

namespace velmora::test {

// A tray host that tests start and stop by setting `isAvailable`.
class FakeTrayHost final : public TrayHost {};

} // namespace velmora::test
