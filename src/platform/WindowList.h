// The windows on screen and the application in front, for telling full-screen windows.
#pragma once

#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

struct WindowInfo {
    std::optional<std::int32_t> ownerPID;
    // Stacking layer: 0 for ordinary application windows (full-screen ones included);
    // panels, docks and windows kept above or below others have another layer.
    std::optional<qint64> layer;
    // In points, top-left origin at the top-left corner of the primary display, y down.
    std::optional<QRectF> bounds;

    bool operator==(const WindowInfo&) const = default;
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // The process of the application in front; none when there is none.
    virtual std::optional<std::int32_t> frontmostProcess() const = 0;
    // The windows on screen, front to back or in any order, without desktop windows;
    // none when the list cannot be read.
    virtual std::optional<std::vector<WindowInfo>> onScreenWindows() const = 0;
    // Called on the main thread when the front application, the current desktop, the
    // front window's state or size, or the display layout may have changed.
    std::function<void()> onChange;
};

} // namespace velmora
