// The notch's overlay windows on an X11 desktop, set on Qt's own X connection so that
// every request follows Qt's creation of the window.
//
// Each panel is a dock (_NET_WM_WINDOW_TYPE_DOCK) kept above (_NET_WM_STATE_ABOVE) and
// sticky on every desktop (_NET_WM_STATE_STICKY, _NET_WM_DESKTOP 0xFFFFFFFF), left out of
// task bars and pagers, and asks for no input focus (WM_HINTS) until a view inside asks
// for typing: then it takes the keyboard, and gives it back to the window that had it
// when the typing ends (to the desktop when there is none). GNOME's window manager
// and the other EWMH ones stack docks above ordinary windows, never focus them on a click
// and keep them where they are; a notification window is treated alike by some and put
// in a corner by others. The input region is the XShape input shape, set again each time
// a window manager takes the window in (reparents and maps it), so that its frame gets it.
//
// Over a focused full-screen window (which EWMH stacks above docks) a panel that must
// show leaves the window manager for a while: unmapped, made override-redirect and mapped
// again at the top of the stack, as menus are; afterwards it is mapped once more as a
// managed dock. The window manager lets an unmapped window go in its own time: the panel
// is mapped again when it has (heard from the X events on Qt's connection), or after
// `releaseLimit` on the scheduler where it keeps the window; the interface thread never
// waits for it.
//
// A window manager taking over the screen may drop the map request of a panel shown
// meanwhile. A panel that Qt shows, or that is unmapped, and every panel when a window
// manager arrives, is looked at again a little later: one that nobody holds and that is
// still unmapped is placed and mapped again (`mapLimit`, then twice as long each time, up
// to `mapRepeats` times).
//
// Without an X11 connection (a Wayland session), nothing of this applies: the windows
// take input over their whole area, the compositor places them, and they are marked for
// QtWindowPointer, which follows the pointer inside them. Logged once.
//
// Without a compositor the part of a panel that shows is the XShape bounding shape, set in
// the window's device pixels (not through QWindow::setMask, whose region is in points and
// so steps by whole points under a scale factor).
#pragma once

#include "core/Scheduler.h"
#include "platform/PanelWindows.h"

#include <QPointF>

#include <cstdint>
#include <memory>

namespace velmora {

class X11PanelWindows final : public PanelWindows {
public:
    // How long a window manager gets to let a panel go before it is mapped on its own.
    static constexpr double releaseLimit = 0.25;
    // How long a window manager gets to map a panel before it is asked again, and how
    // many times it is asked again at most.
    static constexpr double mapLimit = 0.25;
    static constexpr int mapRepeats = 6;

    explicit X11PanelWindows(Scheduler& scheduler);
    ~X11PanelWindows() override;
    // False when the application does not run on X11.
    bool isConnected() const;

    void prepare(QWindow& window) override;
    void setInputRegion(QWindow& window, const QRegion& region) override;
    void setTakesFocus(QWindow& window, bool takesFocus, bool byClick) override;
    void takeKeyboard(QWindow& window, unsigned long time) override;
    bool hasKeyboard(QWindow& window) const override;
    void setOverFullScreen(QWindow& window, bool over) override;
    bool isCompositing() const override;
    bool setVisibleRegion(QWindow& window, const std::optional<QRegion>& devicePixels) override;

private:
    void setOverlayType(QWindow& window);
    void setOverlayStates(std::uint32_t window);
    // Unmaps the window and has `rejoin` map it again once the window manager let it go.
    void withdraw(QWindow& window);
    // Whether the window manager has let the window go: back on the root, its WM_STATE
    // gone or withdrawn.
    bool isReleased(std::uint32_t window) const;
    // Maps a withdrawn window again as what it should be now: over full screen or a dock.
    void rejoin(std::uint32_t window);
    // An X event about a window being withdrawn.
    void released(std::uint32_t window);
    // Tells Qt where a shown panel is, where it believes it elsewhere.
    void placeAsShown(std::uint32_t window);
    // Where Qt believes the window's corner is on the root, in device pixels.
    static QPointF believedPosition(const QWindow& window);
    // Looks at a shown panel's mapping a little later (again), and asks for it while
    // nobody holds the panel.
    void watchMapping(std::uint32_t window);
    void lookAtMapping(std::uint32_t window);
    // Unmapped on the root with no window manager's state: neither shown nor held.
    bool isUnheld(std::uint32_t window) const;
    // Places the window where Qt believes it is and maps it.
    void askToMap(QWindow& window);
    std::uint32_t activeWindow() const;
    bool hasFocus(std::uint32_t window) const;
    // `time` 0 is the server's current time.
    void takeFocus(std::uint32_t window, std::uint32_t time = 0);
    void giveFocusBack(std::uint32_t window);
    void activate(std::uint32_t window, std::uint32_t time = 0);
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
