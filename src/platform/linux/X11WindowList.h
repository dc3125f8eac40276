#pragma once

#include "platform/WindowList.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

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
//
// The X server counts in device pixels; display frames are in Qt's logical pixels,
// which differ under a scale factor. Window places are turned into logical pixels the
// way Qt turns its own windows' places: about the top-left corner of the display that
// holds the window's centre, which Qt keeps where it is while it scales the display.
class X11WindowList final : public QObject, public WindowList {
    Q_OBJECT
public:
    // A display as Qt lays it out: its geometry in logical pixels and how many device
    // pixels make one logical pixel.
    struct LogicalScreen {
        QRect geometry;
        double pixelRatio = 1;
    };
    using ScreenSource = std::function<std::vector<LogicalScreen>()>;

    // `display` as for xcb_connect; empty for $DISPLAY. `screens` gives the displays as
    // Qt lays them out (by default the running application's).
    explicit X11WindowList(const QString& display = {}, ScreenSource screens = qtScreens);
    ~X11WindowList() override;

    bool isConnected() const;
    std::optional<std::int32_t> frontmostProcess() const override;
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override;

    // `native` (device pixels of the root window) in logical pixels; unchanged when no
    // display holds its centre.
    static QRectF toLogical(const QRectF& native, const std::vector<LogicalScreen>& screens);
    static std::vector<LogicalScreen> qtScreens();

private:
    void readEvents();
    void readEventsSoon() const;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
