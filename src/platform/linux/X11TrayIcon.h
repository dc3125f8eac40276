// The menu-bar icon in an X11 system tray: a small window of its own, on a connection of
// its own, that asks the owner of _NET_SYSTEM_TRAY_S<n> to dock it (XEmbed's system tray
// protocol), draws the icon's picture that fits the size the tray gives it (centred, and
// never larger than the icon's largest picture, whatever that size), and opens the menu
// when clicked. The window is made once and docked once into each tray that takes the
// selection: a panel that restarts, or another tray that replaces it, gets the same window
// (a new one only where the new tray wants another kind of visual).
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

class QMenu;
class QSocketNotifier;

namespace velmora {

class X11TrayIcon final : public QObject {
public:
    // Null where there is no X display to reach.
    static std::unique_ptr<X11TrayIcon> open(const QIcon& icon, const QString& title, QMenu& menu);
    ~X11TrayIcon() override;
    X11TrayIcon(const X11TrayIcon&) = delete;
    X11TrayIcon& operator=(const X11TrayIcon&) = delete;

    // The icon's window, and the tray it last asked to be docked into (none while no tray
    // runs).
    xcb_window_t window() const { return m_window; }
    xcb_window_t tray() const { return m_tray; }
    // The window's size the tray gave, and where in it the picture was last drawn.
    QSize size() const { return m_size; }
    QRect drawn() const { return m_drawn; }

    // The most an icon without pictures of its own (a scalable one) is drawn at.
    static constexpr QSize largestScalablePicture{256, 256};

private:
    X11TrayIcon(xcb_connection_t* connection, int screen, const QIcon& icon, const QString& title,
                QMenu& menu);

    xcb_atom_t atom(const char* name);
    void readEvents();
    void handle(const xcb_generic_event_t* event);
    void trayChanged(xcb_window_t owner);
    void hideAtTheRoot();
    // The visual with alpha the tray offers its icons, or none.
    xcb_visualid_t alphaVisual(xcb_window_t owner);
    void makeWindow(xcb_visualid_t alphaVisual);
    void destroyWindow();
    void paint();
    void openMenu(std::uint32_t time);

    xcb_connection_t* m_c = nullptr;
    xcb_screen_t* m_screen = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QIcon m_icon;
    QString m_title;
    QPointer<QMenu> m_menu;

    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_opcode = XCB_NONE;
    std::uint8_t m_fixesEvent = 0;

    xcb_window_t m_window = XCB_NONE;
    xcb_colormap_t m_colormap = XCB_NONE;
    xcb_visualid_t m_visual = XCB_NONE; // none: the root's, drawn over the tray's background
    xcb_gcontext_t m_gc = XCB_NONE;
    xcb_window_t m_tray = XCB_NONE;
    QSize m_size{22, 22};
    QRect m_drawn;
    bool m_mapped = false;
    bool m_dirty = false;
};

} // namespace velmora
