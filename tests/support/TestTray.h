// A system tray of the tests' own, for the icon the app docks in it.
#pragma once

#include "support/XClient.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace velmora::test {

// An X system tray: a panel window of one colour that owns _NET_SYSTEM_TRAY_S0 and
// docks the icon windows that ask for it, as XEmbed trays do, at `iconSize`. Like most
// panels it offers a visual with alpha for its icons, unless told not to.
class TestTray {
public:
    // `x` names the atoms (the server's, the same for every client).
    TestTray(const QString& display, XClient& x, QRect area, QRgb colour, bool offersAlpha = true,
             QSize iconSize = QSize(32, 24))
        : m_area(area)
        , m_colour(colour)
        , m_offersAlpha(offersAlpha)
        , m_iconSize(iconSize) {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = screen->root;
        m_panel = xcb_generate_id(m_c);
        const std::uint32_t values[] = {colour & 0xffffff, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_panel, m_root, std::int16_t(area.x()),
                          std::int16_t(area.y()), std::uint16_t(area.width()),
                          std::uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(m_c, m_panel);
        for (auto depths = xcb_screen_allowed_depths_iterator(screen); offersAlpha && depths.rem;
             xcb_depth_next(&depths)) {
            if (depths.data->depth != 32) continue;
            auto visuals = xcb_depth_visuals_iterator(depths.data);
            if (!visuals.rem) continue;
            const std::uint32_t visual = visuals.data->visual_id;
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_panel,
                                x.atom("_NET_SYSTEM_TRAY_VISUAL"), XCB_ATOM_VISUALID, 32, 1,
                                &visual);
            break;
        }
        m_opcode = x.atom("_NET_SYSTEM_TRAY_OPCODE");
        const xcb_atom_t selection = x.atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(m_c, m_panel, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = m_root;
        manager.type = x.atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = m_panel;
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&manager));
        // Windows made and destroyed at the top: an icon window made anew shows here.
        const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, mask);
        xcb_change_window_attributes(m_c, m_panel, XCB_CW_EVENT_MASK, mask);
        // Owner once made: a tray that replaces another has the selection before the
        // other one quits.
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    ~TestTray() { xcb_disconnect(m_c); } // the panel goes; docked icons stay (save set)

    // Docks each icon window that has asked to since; the last one docked.
    xcb_window_t poll() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE && message->type == m_opcode &&
                message->data.data32[1] == 0) {
                requests.push_back(message->data.data32[2]);
                dock(message->data.data32[2]);
            } else if (type == XCB_DESTROY_NOTIFY) {
                destroyed.push_back(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            }
            free(event);
        }
        return m_icon;
    }
    // Every window that asked to dock, in order, and the windows destroyed at the top or
    // in the panel since the tray started.
    std::vector<xcb_window_t> requests;
    std::vector<xcb_window_t> destroyed;

    // Where the docked icon is on the screen.
    QRect iconArea() const { return QRect(m_area.topLeft() + QPoint(8, 4), m_iconSize); }

    // What the panel shows of its icon, cut from `screen`. A tray that offers its icons a
    // visual with alpha blends their pixels over the panel itself (this server does not:
    // with no compositor it shows such a window's clear pixels black), so an icon window
    // with alpha is read and blended here as such a tray would.
    QImage shownIcon(const QImage& screen) {
        QImage shown = screen.copy(iconArea());
        if (!m_offersAlpha || m_icon == XCB_NONE) return shown;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, m_icon), nullptr);
        const bool alpha = geometry && geometry->depth == 32;
        free(geometry);
        if (!alpha) return shown;
        const QSize size = m_iconSize;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_icon, 0, 0,
                          std::uint16_t(size.width()), std::uint16_t(size.height()), ~0u),
            nullptr);
        if (reply && xcb_get_image_data_length(reply) == size.width() * size.height() * 4) {
            const QImage icon(xcb_get_image_data(reply), size.width(), size.height(),
                              size.width() * 4, QImage::Format_ARGB32_Premultiplied);
            shown.fill(QColor::fromRgb(m_colour));
            QPainter painter(&shown);
            painter.drawImage(0, 0, icon);
        }
        free(reply);
        return shown;
    }

private:
    void dock(xcb_window_t icon) {
        m_icon = icon;
        xcb_change_save_set(m_c, XCB_SET_MODE_INSERT, icon);
        xcb_reparent_window(m_c, icon, m_panel, 8, 4);
        const std::uint32_t size[] = {std::uint32_t(m_iconSize.width()),
                                      std::uint32_t(m_iconSize.height())};
        xcb_configure_window(m_c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(m_c, icon);
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_panel = XCB_NONE;
    xcb_window_t m_icon = XCB_NONE;
    xcb_atom_t m_opcode = XCB_NONE;
    QRect m_area;
    QRgb m_colour;
    bool m_offersAlpha;
    QSize m_iconSize;
};

} // namespace velmora::test
