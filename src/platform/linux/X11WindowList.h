#pragma once

#include "platform/WindowList.h"

#include <QObject>
#include <QString>

#include <memory>

namespace velmora {

// The window list of an X11 desktop, read as an EWMH window manager publishes it: the
// active window (_NET_ACTIVE_WINDOW) and its process (_NET_WM_PID) are the front
// application; the managed windows (_NET_CLIENT_LIST) with their state, type, process
// and place on the root window are the windows on screen. A full-screen window is one
// the window manager has sized to cover its display. Changes of the active window, the
// client list, the current desktop, the active window's state or size, and the
// display layout (RandR) call onChange.
//
// Without an X display (no DISPLAY, or a Wayland session without XWayland) nothing is
// known: no front application and no list.
class X11WindowList final : public QObject, public WindowList {
    Q_OBJECT
public:
    // `display` as for xcb_connect; empty for $DISPLAY.
    explicit X11WindowList(const QString& display = {});
    ~X11WindowList() override;

    bool isConnected() const;
    std::optional<std::int32_t> frontmostProcess() const override;
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override;

private:
    void readEvents();
    void readEventsSoon() const;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
