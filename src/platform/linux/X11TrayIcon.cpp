#include "platform/linux/X11TrayIcon.h"

#include "platform/linux/XcbDisplay.h"
#include "platform/linux/XcbReply.h"

#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QToolTip>

#include <xcb/xfixes.h>

#include <algorithm>

namespace velmora {

namespace {

constexpr std::uint32_t requestDock = 0; // SYSTEM_TRAY_REQUEST_DOCK
constexpr std::uint32_t xembedMapped = 1;
constexpr std::uint32_t eventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_ENTER_WINDOW |
                                    XCB_EVENT_MASK_LEAVE_WINDOW;

} // namespace

std::unique_ptr<X11TrayIcon> X11TrayIcon::open(const QIcon& icon, const QString& title,
                                               QMenu& menu) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11TrayIcon>(new X11TrayIcon(connection, screen, icon, title, menu));
}

X11TrayIcon::X11TrayIcon(xcb_connection_t* connection, int screen, const QIcon& icon,
                         const QString& title, QMenu& menu)
    : m_c(connection)
    , m_icon(icon)
    , m_title(title)
    , m_menu(&menu) {
    m_screen = screenOf(m_c, screen);
    if (!m_screen) return;
    m_selection = atom(("_NET_SYSTEM_TRAY_S" + QByteArray::number(screen)).constData());
    m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
    // The tray's owner is followed through XFixes: a tray that starts, quits or is replaced.
    m_fixesEvent = followSelectionOwner(m_c, m_screen->root, m_selection);
    m_notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_c), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });

    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr));
    trayChanged(owner ? owner->owner : xcb_window_t(XCB_NONE));
    // Events that came in while a reply was awaited wake no notifier.
    readEvents();
}

X11TrayIcon::~X11TrayIcon() {
    m_notifier.reset();
    if (m_screen) destroyWindow();
    xcb_flush(m_c);
    xcb_disconnect(m_c);
}

xcb_atom_t X11TrayIcon::atom(const char* name) {
    return internAtom(m_c, name);
}

void X11TrayIcon::readEvents() {
    // Painting waits for a reply, which leaves later events in the queue: no notifier
    // wakes for those, so they are read here before returning.
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            XcbReply<xcb_generic_event_t> owned(event);
            handle(event);
            continue;
        }
        if (xcb_connection_has_error(m_c)) {
            m_notifier.reset();
            return;
        }
        if (!m_dirty) break;
        paint();
    }
    xcb_flush(m_c);
}

void X11TrayIcon::handle(const xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (m_fixesEvent && type == m_fixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        trayChanged(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
                        ? notify->owner
                        : xcb_window_t(XCB_NONE));
        return;
    }
    switch (type) {
    case XCB_EXPOSE:
        if (reinterpret_cast<const xcb_expose_event_t*>(event)->window == m_window) m_dirty = true;
        break;
    case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->window != m_window) break;
        const QSize size(std::max<int>(configure->width, 1), std::max<int>(configure->height, 1));
        if (size != m_size) {
            m_size = size;
            m_dirty = true;
        }
        break;
    }
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == m_window) {
            m_mapped = true;
            m_dirty = true;
        }
        break;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == m_window)
            m_mapped = false;
        break;
    case XCB_REPARENT_NOTIFY: {
        // A tray that quits hands its icons back to the root window, mapped: out of sight
        // until the next tray docks it.
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (reparent->window == m_window && reparent->parent == m_screen->root) hideAtTheRoot();
        break;
    }
    case XCB_BUTTON_PRESS: {
        const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
        if (press->event == m_window && (press->detail == 1 || press->detail == 3))
            openMenu(press->time);
        break;
    }
    case XCB_ENTER_NOTIFY:
        if (reinterpret_cast<const xcb_enter_notify_event_t*>(event)->event == m_window)
            QToolTip::showText(QCursor::pos(), m_title);
        break;
    case XCB_LEAVE_NOTIFY:
        if (reinterpret_cast<const xcb_leave_notify_event_t*>(event)->event == m_window)
            QToolTip::hideText();
        break;
    default:
        break;
    }
}

// A tray that replaces the one that quit may have docked the window already, before this
// process read that it went back to the root: unmapped then, it would stay out of sight in
// the new tray, which maps its icons once. So it is unmapped only while it still is at the
// root, which the server grab keeps true from the look until the unmap.
void X11TrayIcon::hideAtTheRoot() {
    xcb_grab_server(m_c);
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_window), nullptr));
    if (tree && tree->parent == m_screen->root) xcb_unmap_window(m_c, m_window);
    xcb_ungrab_server(m_c);
    xcb_flush(m_c);
}

void X11TrayIcon::trayChanged(xcb_window_t owner) {
    if (owner == m_tray) return;
    m_tray = owner;
    if (owner == XCB_NONE) return; // the window waits, unmapped, for the next tray
    const xcb_visualid_t visual = alphaVisual(owner);
    if (m_window != XCB_NONE && visual != m_visual) destroyWindow();
    if (m_window == XCB_NONE) makeWindow(visual);

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = owner;
    message.type = m_opcode;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = requestDock;
    message.data.data32[2] = m_window;
    xcb_send_event(m_c, 0, owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(m_c);
}

xcb_visualid_t X11TrayIcon::alphaVisual(xcb_window_t owner) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_c,
        xcb_get_property(m_c, 0, owner, atom("_NET_SYSTEM_TRAY_VISUAL"), XCB_ATOM_VISUALID, 0, 1),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_NONE;
    const xcb_visualid_t visual =
        *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    for (auto depths = xcb_screen_allowed_depths_iterator(m_screen); depths.rem;
         xcb_depth_next(&depths)) {
        if (depths.data->depth != 32) continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == visual) return visual;
    }
    return XCB_NONE;
}

void X11TrayIcon::makeWindow(xcb_visualid_t visual) {
    m_window = xcb_generate_id(m_c);
    m_visual = visual;
    m_mapped = false;
    if (visual != XCB_NONE) {
        // With alpha: the tray blends the icon over its own background.
        m_colormap = xcb_generate_id(m_c);
        xcb_create_colormap(m_c, XCB_COLORMAP_ALLOC_NONE, m_colormap, m_screen->root, visual);
        const std::uint32_t values[] = {0, 0, 1, eventMask, m_colormap};
        xcb_create_window(m_c, 32, m_window, m_screen->root, 0, 0, std::uint16_t(m_size.width()),
                          std::uint16_t(m_size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                              XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                          values);
    } else {
        // Without: the window shows the tray's background, which the icon is drawn over.
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1, eventMask};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_screen->root, 0, 0,
                          std::uint16_t(m_size.width()), std::uint16_t(m_size.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
    }
    m_gc = xcb_generate_id(m_c);
    xcb_create_gc(m_c, m_gc, m_window, 0, nullptr);
    const std::uint32_t info[] = {0, xembedMapped}; // XEmbed version 0, mapped
    const xcb_atom_t xembedInfo = atom("_XEMBED_INFO");
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, xembedInfo, xembedInfo, 32, 2, info);
    const QByteArray name = m_title.toUtf8();
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(name.size()), name.constData());
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_NAME"),
                        atom("UTF8_STRING"), 8, std::uint32_t(name.size()), name.constData());
    // A click on it is a click on the app, not elsewhere (see X11Pointer).
    markAsOwnWindow(m_c, m_window);
}

void X11TrayIcon::destroyWindow() {
    if (m_window == XCB_NONE) return;
    xcb_free_gc(m_c, m_gc);
    xcb_destroy_window(m_c, m_window);
    if (m_colormap != XCB_NONE) xcb_free_colormap(m_c, m_colormap);
    m_window = XCB_NONE;
    m_colormap = XCB_NONE;
    m_gc = XCB_NONE;
    m_mapped = false;
}

namespace {

// Whether images of this depth travel as 32-bit pixels in the host's byte order, as
// QImage keeps them (what every X server on a PC does).
bool takesImagesOfDepth(xcb_connection_t* c, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (lsbFirst != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)) return false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats))
        if (formats.data->depth == depth) return formats.data->bits_per_pixel == 32;
    return false;
}

// The icon's largest picture that fits in `room` (device pixels), as it is: a panel at 2x
// gets the 2x picture, not the 1x one scaled up, and a 16-pixel slot the picture drawn for
// 16 pixels. The smallest where none fits. Never larger than the icon's largest picture,
// whatever room the tray gives: the size is the tray's to choose, and a window of 32,767
// pixels a side would ask for a 4 GB picture.
QPixmap pictureFor(const QIcon& icon, QSize room) {
    QList<QSize> sizes = icon.availableSizes(); // in device pixels
    if (sizes.isEmpty()) // a scalable icon: drawn at the room's size, within bounds
        return icon.pixmap(room.boundedTo(X11TrayIcon::largestScalablePicture), 1.0);
    std::sort(sizes.begin(), sizes.end(),
              [](QSize a, QSize b) { return a.width() * a.height() < b.width() * b.height(); });
    QSize chosen = sizes.first();
    for (const QSize size : sizes)
        if (size.width() <= room.width() && size.height() <= room.height()) chosen = size;
    return icon.pixmap(chosen, 1.0);
}

} // namespace

void X11TrayIcon::paint() {
    m_dirty = false;
    if (m_window == XCB_NONE || !m_mapped) return;
    const std::uint8_t depth = m_visual != XCB_NONE ? 32 : m_screen->root_depth;
    if (!takesImagesOfDepth(m_c, depth)) return;
    const QRect window(QPoint(), m_size);
    const QPixmap picture = pictureFor(m_icon, m_size);
    QSize size = picture.size(); // centred as it is, shrunk only where the tray is smaller
    if (size.width() > window.width() || size.height() > window.height())
        size.scale(window.size(), Qt::KeepAspectRatio);
    size = size.expandedTo(QSize(1, 1));
    // Window coordinates end at 32,767: a picture centred beyond stays at that end.
    constexpr int farthest = 32767;
    const QRect target(QPoint(std::min((window.width() - size.width()) / 2, farthest - size.width()),
                              std::min((window.height() - size.height()) / 2,
                                       farthest - size.height())),
                       size);
    m_drawn = target;
    // Around the picture the window shows its background (transparent with alpha, the
    // tray's own without): only the picture's pixels are made and sent, whatever the
    // window's size. What an earlier, larger picture left there goes. A width or height
    // of 0 clears to the window's edge.
    const auto clear = [this](int x, int y, int w, int h) {
        xcb_clear_area(m_c, 0, m_window, std::int16_t(x), std::int16_t(y), std::uint16_t(w),
                       std::uint16_t(h));
    };
    if (target.top() > 0) clear(0, 0, 0, target.top());
    if (target.left() > 0) clear(0, target.top(), target.left(), target.height());
    if (target.right() + 1 < window.width()) clear(target.right() + 1, target.top(), 0, target.height());
    if (target.bottom() + 1 < window.height()) clear(0, target.bottom() + 1, 0, 0);

    QImage image;
    if (m_visual != XCB_NONE) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    } else {
        // The tray's background as it shows through the window, read back to draw over.
        clear(target.x(), target.y(), size.width(), size.height());
        XcbReply<xcb_get_image_reply_t> background(xcb_get_image_reply(
            m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, std::int16_t(target.x()),
                          std::int16_t(target.y()), std::uint16_t(size.width()),
                          std::uint16_t(size.height()), ~0u),
            nullptr));
        if (background &&
            xcb_get_image_data_length(background.get()) == size.width() * size.height() * 4) {
            image = QImage(xcb_get_image_data(background.get()), size.width(), size.height(),
                           size.width() * 4, QImage::Format_RGB32)
                        .copy();
        } else {
            image = QImage(size, QImage::Format_RGB32);
            image.fill(Qt::black);
        }
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRect(QPoint(), size), picture);
    }
    // In rows that fit one request each.
    const int rowBytes = size.width() * 4;
    const int maxBytes =
        int(std::min<std::uint32_t>(xcb_get_maximum_request_length(m_c), 65535u)) * 4 - 64;
    const int rowsPerRequest = std::max(1, maxBytes / rowBytes);
    for (int top = 0; top < size.height(); top += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, size.height() - top);
        xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, std::uint16_t(size.width()),
                      std::uint16_t(rows), std::int16_t(target.x()),
                      std::int16_t(target.y() + top), 0, depth,
                      std::uint32_t(rows * rowBytes), image.constScanLine(top));
    }
}

void X11TrayIcon::openMenu(std::uint32_t time) {
    if (!m_menu) return;
    // The press grabbed the pointer for this connection; the menu grabs it for the app's.
    xcb_ungrab_pointer(m_c, time);
    xcb_flush(m_c);
    QToolTip::hideText();
    m_menu->popup(QCursor::pos());
}

} // namespace velmora
