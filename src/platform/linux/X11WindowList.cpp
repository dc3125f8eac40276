#include "platform/linux/X11WindowList.h"

#include "core/Log.h"
#include "platform/linux/XcbReply.h"

#include <QGuiApplication>
#include <QPointF>
#include <QScreen>
#include <QSocketNotifier>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>

namespace velmora {

namespace {

template <class T>
using Reply = XcbReply<T>;

// Layers of the windows that are not ordinary application windows, after the window
// levels they stand in for.
constexpr qint64 ordinaryLayer = 0;
constexpr qint64 belowLayer = -1;
constexpr qint64 aboveLayer = 3;
constexpr qint64 dockLayer = 20;

using Atoms = std::vector<xcb_atom_t>;

bool contains(const Atoms& atoms, xcb_atom_t atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

} // namespace

struct X11WindowList::Private {
    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    bool hasEwmh = false;
    int screenNumber = 0;
    xcb_window_t root = XCB_NONE;
    std::optional<std::uint8_t> randrEventBase;
    // The active window, whose state and size changes we follow.
    xcb_window_t watched = XCB_NONE;
    QSocketNotifier* notifier = nullptr;
    ScreenSource screens;

    bool usable() const { return hasEwmh && !xcb_connection_has_error(connection); }

    void connect(const QString& display);
    void selectRandrEvents();
    xcb_window_t activeWindow();
    void watch(xcb_window_t window);
    bool isRelevant(const xcb_generic_event_t* event) const;
    QPointF primaryOrigin();
    Atoms atoms(xcb_get_property_cookie_t cookie, bool isState);
    std::optional<WindowInfo> windowInfo(xcb_window_t window, QPointF origin,
                                         const std::vector<LogicalScreen>& layout);
    qint64 layer(const Atoms& types, const Atoms& states) const;
};

void X11WindowList::Private::connect(const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) return;
    root = screens.data->root;
    hasEwmh = xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    selectRandrEvents();
}

void X11WindowList::Private::selectRandrEvents() {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present) return;
    Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 3), nullptr));
    if (!version) return;
    xcb_randr_select_input(connection, root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    randrEventBase = randr->first_event;
}

xcb_window_t X11WindowList::Private::activeWindow() {
    xcb_window_t window = XCB_NONE;
    if (!xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, screenNumber),
                                          &window, nullptr))
        return XCB_NONE;
    return window;
}

void X11WindowList::Private::watch(xcb_window_t window) {
    if (window == watched) return;
    // An error for a window that is already gone comes back as an event and is ignored.
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    if (watched != XCB_NONE)
        xcb_change_window_attributes(connection, watched, XCB_CW_EVENT_MASK, &none);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (window != XCB_NONE)
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    watched = window;
    xcb_flush(connection);
}

bool X11WindowList::Private::isRelevant(const xcb_generic_event_t* event) const {
    const std::uint8_t type = event->response_type & 0x7f;
    if (randrEventBase && (type == *randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                           type == *randrEventBase + XCB_RANDR_NOTIFY))
        return true;
    switch (type) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == root)
            return e->atom == ewmh._NET_ACTIVE_WINDOW || e->atom == ewmh._NET_CLIENT_LIST ||
                   e->atom == ewmh._NET_CURRENT_DESKTOP;
        return e->window == watched && e->atom == ewmh._NET_WM_STATE;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        return e->window == root || e->window == watched;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY:
        // The three share the layout of their first fields.
        return reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == watched;
    default:
        return false;
    }
}

// Window places are measured from the primary display's top-left corner, as the
// display frames are; RandR tells where that display sits on the root window.
QPointF X11WindowList::Private::primaryOrigin() {
    if (!randrEventBase) return {};
    Reply<xcb_randr_get_output_primary_reply_t> primary(xcb_randr_get_output_primary_reply(
        connection, xcb_randr_get_output_primary(connection, root), nullptr));
    if (!primary || primary->output == XCB_NONE) return {};
    Reply<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(
        connection, xcb_randr_get_output_info(connection, primary->output, XCB_CURRENT_TIME),
        nullptr));
    if (!output || output->crtc == XCB_NONE) return {};
    Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
        connection, xcb_randr_get_crtc_info(connection, output->crtc, XCB_CURRENT_TIME), nullptr));
    return crtc ? QPointF(crtc->x, crtc->y) : QPointF();
}

Atoms X11WindowList::Private::atoms(xcb_get_property_cookie_t cookie, bool isState) {
    xcb_ewmh_get_atoms_reply_t reply;
    const bool ok = isState ? xcb_ewmh_get_wm_state_reply(&ewmh, cookie, &reply, nullptr)
                            : xcb_ewmh_get_wm_window_type_reply(&ewmh, cookie, &reply, nullptr);
    if (!ok) return {};
    Atoms result(reply.atoms, reply.atoms + reply.atoms_len);
    xcb_ewmh_get_atoms_reply_wipe(&reply);
    return result;
}

qint64 X11WindowList::Private::layer(const Atoms& types, const Atoms& states) const {
    if (contains(states, ewmh._NET_WM_STATE_FULLSCREEN)) return ordinaryLayer;
    if (contains(types, ewmh._NET_WM_WINDOW_TYPE_DOCK)) return dockLayer;
    if (contains(states, ewmh._NET_WM_STATE_ABOVE)) return aboveLayer;
    if (contains(states, ewmh._NET_WM_STATE_BELOW)) return belowLayer;
    return ordinaryLayer;
}

std::optional<WindowInfo>
X11WindowList::Private::windowInfo(xcb_window_t window, QPointF origin,
                                   const std::vector<LogicalScreen>& layout) {
    // Ask everything at once, then collect the answers.
    auto attributesCookie = xcb_get_window_attributes(connection, window);
    auto geometryCookie = xcb_get_geometry(connection, window);
    auto positionCookie = xcb_translate_coordinates(connection, window, root, 0, 0);
    auto pidCookie = xcb_ewmh_get_wm_pid(&ewmh, window);
    auto statesCookie = xcb_ewmh_get_wm_state(&ewmh, window);
    auto typesCookie = xcb_ewmh_get_wm_window_type(&ewmh, window);

    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, attributesCookie, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> position(
        xcb_translate_coordinates_reply(connection, positionCookie, nullptr));
    std::uint32_t pid = 0;
    const bool hasPid = xcb_ewmh_get_wm_pid_reply(&ewmh, pidCookie, &pid, nullptr);
    const Atoms states = atoms(statesCookie, true);
    const Atoms types = atoms(typesCookie, false);

    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        contains(states, ewmh._NET_WM_STATE_HIDDEN) ||
        contains(types, ewmh._NET_WM_WINDOW_TYPE_DESKTOP))
        return std::nullopt;
    WindowInfo info;
    if (hasPid) info.ownerPID = std::int32_t(pid);
    info.layer = layer(types, states);
    if (geometry && position)
        info.bounds =
            toLogical(QRectF(position->dst_x, position->dst_y, geometry->width, geometry->height),
                      layout)
                .translated(-origin);
    return info;
}

X11WindowList::X11WindowList(const QString& display, ScreenSource screens)
    : d(std::make_unique<Private>()) {
    d->screens = std::move(screens);
    d->connect(display);
    if (!d->usable()) {
        qCWarning(lcFullScreen) << "No X11 display: full-screen windows are not detected";
        return;
    }
    d->watch(d->activeWindow());
    d->notifier =
        new QSocketNotifier(xcb_get_file_descriptor(d->connection), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &X11WindowList::readEvents);
    readEventsSoon();
}

X11WindowList::~X11WindowList() {
    delete d->notifier;
    if (d->hasEwmh) xcb_ewmh_connection_wipe(&d->ewmh);
    if (d->connection) xcb_disconnect(d->connection);
}

bool X11WindowList::isConnected() const {
    return d->usable();
}

std::optional<std::int32_t> X11WindowList::frontmostProcess() const {
    if (!d->usable()) return std::nullopt;
    const xcb_window_t active = d->activeWindow();
    std::uint32_t pid = 0;
    const bool hasPid =
        active != XCB_NONE &&
        xcb_ewmh_get_wm_pid_reply(&d->ewmh, xcb_ewmh_get_wm_pid(&d->ewmh, active), &pid, nullptr);
    readEventsSoon();
    return hasPid ? std::optional(std::int32_t(pid)) : std::nullopt;
}

std::optional<std::vector<WindowInfo>> X11WindowList::onScreenWindows() const {
    if (!d->usable()) return std::nullopt;
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(
            &d->ewmh, xcb_ewmh_get_client_list(&d->ewmh, d->screenNumber), &clients, nullptr))
        return std::nullopt;
    // The primary display's top-left corner is the same in both units.
    const QPointF origin = d->primaryOrigin();
    const std::vector<LogicalScreen> layout = d->screens ? d->screens() : qtScreens();
    std::vector<WindowInfo> windows;
    for (std::uint32_t i = 0; i < clients.windows_len; ++i) {
        if (auto info = d->windowInfo(clients.windows[i], origin, layout)) windows.push_back(*info);
    }
    xcb_ewmh_get_windows_reply_wipe(&clients);
    readEventsSoon();
    return windows;
}

QRectF X11WindowList::toLogical(const QRectF& native, const std::vector<LogicalScreen>& screens) {
    for (const LogicalScreen& screen : screens) {
        if (!(screen.pixelRatio > 0)) continue;
        const QPointF corner = screen.geometry.topLeft();
        const QRectF area(corner, QSizeF(screen.geometry.size()) * screen.pixelRatio);
        if (!area.contains(native.center())) continue;
        return QRectF(corner + (native.topLeft() - corner) / screen.pixelRatio,
                      native.size() / screen.pixelRatio);
    }
    return native;
}

std::vector<X11WindowList::LogicalScreen> X11WindowList::qtScreens() {
    std::vector<LogicalScreen> screens;
    if (!qGuiApp) return screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->devicePixelRatio()});
    return screens;
}

// Replies waited for above may have pulled events off the socket into xcb's queue,
// where the socket notifier no longer sees them.
void X11WindowList::readEventsSoon() const {
    QMetaObject::invokeMethod(const_cast<X11WindowList*>(this), &X11WindowList::readEvents,
                              Qt::QueuedConnection);
}

void X11WindowList::readEvents() {
    if (!d->notifier->isEnabled()) return;
    for (;;) {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(d->connection)) {
            changed = d->isRelevant(event) || changed;
            std::free(event);
        }
        if (xcb_connection_has_error(d->connection)) {
            qCWarning(lcFullScreen) << "Lost the X11 display: full-screen windows are no longer"
                                    << "detected";
            d->notifier->setEnabled(false);
            return;
        }
        if (!changed) return;
        d->watch(d->activeWindow());
        if (onChange) onChange();
    }
}

} // namespace velmora
