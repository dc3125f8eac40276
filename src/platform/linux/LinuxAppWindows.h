#pragma once

#include "platform/AppWindows.h"

namespace velmora {

// The application's top-level widgets, named by their C++ class.
class LinuxAppWindows final : public AppWindows {
public:
    std::vector<AppWindowInfo> windows() const override;
};

} // namespace velmora
