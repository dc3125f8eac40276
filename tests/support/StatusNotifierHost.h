// What a status notifier host reads of an item: its menu's entries over dbusmenu
// (GetLayout's (ia{sv}av)) and its icon's pictures (IconPixmap's a(iiay)); and a host's
// panel on the X server.
#pragma once

#include "platform/linux/XcbDisplay.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace velmora::test {

struct DbusMenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<DbusMenuEntry> children;

    static DbusMenuEntry read(const QDBusArgument& arg) {
        DbusMenuEntry entry;
        arg.beginStructure();
        arg >> entry.id >> entry.properties;
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant child;
            arg >> child;
            entry.children << read(child.variant().value<QDBusArgument>());
        }
        arg.endArray();
        arg.endStructure();
        return entry;
    }
};

// One picture of the icon: its size and its pixels, A, R, G, B each, in network order.
struct IconPicture {
    int width = 0;
    int height = 0;
    QByteArray pixels;

    static QList<IconPicture> readAll(const QDBusArgument& list) {
        QList<IconPicture> out;
        list.beginArray();
        while (!list.atEnd()) {
            IconPicture picture;
            list.beginStructure();
            list >> picture.width >> picture.height >> picture.pixels;
            list.endStructure();
            out << picture;
        }
        list.endArray();
        return out;
    }
};

// The panel of a status notifier host played by the test's process: a window of one colour,
// marked as this process's as the toolkits mark theirs, in which the host draws the items'
// icons itself; the X server knows nothing of them. The test reads the item over the bus
// as a host does, and asks for its menu after a click as a host does.
class StatusNotifierPanel {
public:
    StatusNotifierPanel(const QString& display, QRect area)
        : m_c(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_panel = xcb_generate_id(m_c);
        const std::uint32_t values[] = {0x404040, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_panel, screen->root, std::int16_t(area.x()),
                          std::int16_t(area.y()), std::uint16_t(area.width()),
                          std::uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        velmora::markAsOwnWindow(m_c, m_panel);
        const std::uint32_t events[] = {XCB_EVENT_MASK_BUTTON_PRESS |
                                        XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_change_window_attributes(m_c, m_panel, XCB_CW_EVENT_MASK, events);
        xcb_map_window(m_c, m_panel);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    ~StatusNotifierPanel() { xcb_disconnect(m_c); }
    StatusNotifierPanel(const StatusNotifierPanel&) = delete;
    StatusNotifierPanel& operator=(const StatusNotifierPanel&) = delete;

    // Whether a release of `button` has reached the panel since the last call that said so:
    // hosts ask for an item's menu once they have it.
    bool released(int button) {
        bool seen = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_BUTTON_RELEASE &&
                reinterpret_cast<xcb_button_release_event_t*>(event)->detail == button)
                seen = true;
            std::free(event);
        }
        return seen;
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_panel;
};

} // namespace velmora::test
