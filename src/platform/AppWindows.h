// The application's own top-level windows, as far as other code needs to recognise them.
#pragma once

#include <QString>

#include <vector>

namespace velmora {

struct AppWindowInfo {
    QString className;
    bool isVisible = false;
    bool operator==(const AppWindowInfo&) const = default;
};

class AppWindows {
public:
    virtual ~AppWindows() = default;
    // In the application's window order.
    virtual std::vector<AppWindowInfo> windows() const = 0;
};

} // namespace velmora
