#pragma once

#include "platform/Spaces.h"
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
// the window manager has sized to cover its display.
//
// It stands for the desktops per display too: a display shows a full-screen desktop
// while a managed window in the full-screen state (_NET_WM_STATE_FULLSCREEN) covers it,
// of any process, focused or not. Entries name a display by its identifier's digits.
//
// Changes of the active window, the client list, the current desktop, any managed
// window's state, the size or mapping of the active window and of full-screen ones, and
// the display layout (RandR) call onChange; they are heard from the server, never polled.
//
// Without an X display (no DISPLAY, or a Wayland session without XWayland) nothing is
// known: no front application, no list and no desktops.
//
// The X server counts in device pixels; display frames are in Qt's logical pixels,
// which differ under a scale factor. Window places are turned into logical pixels the
// way Qt turns its own windows' places: about the top-left corner of the display that
// holds the window's centre, which Qt keeps where it is while it scales the display.
class X11WindowList final : public QObject, public WindowList, public Spaces {
    Q_OBJECT
public:
    // A display as Qt lays it out: its geometry in logical pixels, how many device
    // pixels make one logical pixel, and its identifier (as QtScreens makes it).
    struct LogicalScreen {
        QRect geometry;
        double pixelRatio = 1;
        std::optional<std::uint32_t> displayID;
    };
    using ScreenSource = std::function<std::vector<LogicalScreen>()>;

    // `display` as for xcb_connect; empty for $DISPLAY. `screens` gives the displays as
    // Qt lays them out (by default the running application's).
    explicit X11WindowList(const QString& display = {}, ScreenSource screens = qtScreens);
    ~X11WindowList() override;

    bool isConnected() const;
    std::optional<std::int32_t> frontmostProcess() const override;
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override;
    std::optional<QList<QVariantMap>> managedDisplaySpaces() const override;
    std::optional<QString> displayUUID(std::uint32_t displayID) const override;

    // `native` (device pixels of the root window) in logical pixels; unchanged when no
    // display holds its centre.
    static QRectF toLogical(const QRectF& native, const std::vector<LogicalScreen>& screens);
    // The other way: `logical` in device pixels of the root window, by the display that
    // holds its centre; unchanged when none does.
    static QRectF toNative(const QRectF& logical, const std::vector<LogicalScreen>& screens);
    static std::vector<LogicalScreen> qtScreens();

private:
    static QString displayName(std::uint32_t displayID);
    void readEvents();
    void readEventsSoon() const;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
