/*
 * Answers from an X11 window manager's properties which windows are shown, which process owns the
 * active one, and which displays a full-screen window covers. The window and display queries share
 * one reading of the managed windows, whose frames start as device pixels on the root and are
 * turned into logical units through the screen layout. Events take the other path: readEvents
 * drops that reading, drains xcb's queue and, when something relevant came, renews the watched
 * windows before it calls onChange. A query that got its answer queues readEvents, because waiting
 * for replies can leave events unseen.
 */
#include "platform/linux/X11WindowList.h"

#include "core/Log.h"
#include "platform/linux/QtScreens.h"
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
#include <set>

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

// The type of a display's current desktop when no full-screen window is on it.
constexpr int ordinarySpaceType = 0;

// What is heard from a managed window: its state (a change in or out of full screen) and
// its structure (size, place, mapping).
constexpr std::uint32_t clientEvents =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

using Atoms = std::vector<xcb_atom_t>;

bool contains(const Atoms& atoms, xcb_atom_t atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

} // namespace

// A managed window as read from the server.
struct Client {
    xcb_window_t window = XCB_NONE;
    bool shown = false; // mapped, not minimised, not the desktop
    Atoms states;
    Atoms types;
    // Empty when the window carries no _NET_WM_PID. The value is whatever the window's own client
    // wrote there.
    std::optional<std::int32_t> pid;
    std::optional<QRectF> frame; // device pixels on the root window
};

struct X11WindowList::Private {
    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    // Guards more than the queries: the destructor wipes ewmh only when this is set.
    bool hasEwmh = false;
    int screenNumber = 0;
    xcb_window_t root = XCB_NONE;
    // Set only after RandR has answered, so it also tells primaryOrigin whether RandR may be asked
    // at all.
    std::optional<std::uint8_t> randrEventBase;
    // The active window, whose size changes we follow, and the managed windows, whose
    // state changes we follow.
    xcb_window_t active = XCB_NONE;
    // Exactly the windows clientEvents was last selected on; watch compares against this set to
    // decide whose event mask must change.
    std::set<xcb_window_t> clients;
    // The managed windows last read in the full-screen state: their size and mapping
    // changes count too.
    std::set<xcb_window_t> fullScreen;
    QSocketNotifier* notifier = nullptr;
    ScreenSource screens;
    // The managed windows as read in this turn of the event loop: a full-screen check asks
    // for the desktops and for the windows, and both answer from one reading. Dropped when
    // events are read (at the latest on the next turn).
    std::optional<std::vector<Client>> reading;

    // An xcb connection never recovers from an error, and hasEwmh is set only in connect, so once
    // this is false it stays false.
    bool usable() const { return hasEwmh && !xcb_connection_has_error(connection); }

    void connect(const QString& display);
    void selectRandrEvents();
    xcb_window_t activeWindow();
    std::optional<std::vector<xcb_window_t>> clientList();
    void watch(xcb_window_t activeWindow, const std::vector<xcb_window_t>& managed);
    void watchAgain();
    bool isRelevant(const xcb_generic_event_t* event) const;
    QPointF primaryOrigin();
    Atoms atoms(xcb_get_property_cookie_t cookie, bool isState);
    std::vector<Client> read(const std::vector<xcb_window_t>& windows);
    const std::vector<Client>* managedClients();
    // Asked anew on each call, so a changed screen arrangement needs no invalidation here.
    std::vector<LogicalScreen> layout() const { return screens ? screens() : qtScreens(); }
    qint64 layer(const Atoms& types, const Atoms& states) const;
};

void X11WindowList::Private::connect(const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    // A null name makes xcb take the display from the DISPLAY variable. xcb_connect returns an
    // object even on failure, which is why the error is asked for separately and the destructor
    // still disconnects.
    connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The roots can only be walked in order: with screenNumber 1 the loop steps once and stops at
    // the second root. Running out of roots leaves hasEwmh false, and with it the whole list
    // unusable.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) return;
    root = screens.data->root;
    hasEwmh = xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Event masks are kept per client, so selecting on this separate connection does not disturb
    // what Qt or the window manager selected on the same windows.
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    selectRandrEvents();
}

void X11WindowList::Private::selectRandrEvents() {
    // This reply belongs to xcb's own cache and must not be freed, hence the plain pointer instead
    // of Reply.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present) return;
    // RandR wants the client to state its version before other requests; the primary output asked
    // for in primaryOrigin came with 1.3.
    Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 3), nullptr));
    if (!version) return;
    xcb_randr_select_input(connection, root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    randrEventBase = randr->first_event;
}

// A failed read, a missing property and "no window is active" all come out as XCB_NONE.
xcb_window_t X11WindowList::Private::activeWindow() {
    xcb_window_t window = XCB_NONE;
    if (!xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, screenNumber),
                                          &window, nullptr))
        return XCB_NONE;
    return window;
}

// Nothing means the list could not be read, while an empty vector means no window is managed. The
// windows keep the order of _NET_CLIENT_LIST, which is not the stacking order.
std::optional<std::vector<xcb_window_t>> X11WindowList::Private::clientList() {
    xcb_ewmh_get_windows_reply_t reply;
    if (!xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screenNumber),
                                        &reply, nullptr))
        return std::nullopt;
    // Copied before the wipe, since the array lies inside the reply that the wipe frees.
    std::vector<xcb_window_t> windows(reply.windows, reply.windows + reply.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&reply);
    return windows;
}

void X11WindowList::Private::watch(xcb_window_t activeWindow,
                                   const std::vector<xcb_window_t>& managed) {
    // Set before the early return: the focus often moves while the set of managed windows stays
    // the same.
    active = activeWindow;
    std::set<xcb_window_t> now(managed.begin(), managed.end());
    if (now == clients) return;
    // An error for a window that is already gone comes back as an event and is ignored.
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    // Only differences are sent. With clients {1, 2} and now {2, 3}, window 1 gets the empty mask,
    // window 3 gets clientEvents and window 2 is left alone.
    for (xcb_window_t window : clients)
        if (!now.count(window))
            xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &none);
    for (xcb_window_t window : now)
        if (!clients.count(window))
            xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &clientEvents);
    // read only touches windows still in the list, so one that left it has to be taken out here.
    std::erase_if(fullScreen, [&now](xcb_window_t window) { return !now.count(window); });
    clients = std::move(now);
    // No reply is waited for here, so without the flush the new masks could sit in xcb's output
    // buffer and changes would go unheard.
    xcb_flush(connection);
}

void X11WindowList::Private::watchAgain() {
    // An unreadable list counts as empty, which ends the watch on every window until a later call
    // reads the list again.
    watch(activeWindow(), clientList().value_or(std::vector<xcb_window_t>()));
}

// Decides whether onChange is worth calling, not whether the reading is still good: readEvents
// drops that for any event. Moving a window that is neither active nor full-screen therefore stays
// quiet, yet the next query sees its new place.
bool X11WindowList::Private::isRelevant(const xcb_generic_event_t* event) const {
    // The top bit marks events sent by another client with SendEvent. Stripping it lets a window
    // manager's synthetic ConfigureNotify count too: 0x96 becomes 0x16, which is 22. Errors have
    // type 0 and end in the default case.
    const std::uint8_t type = event->response_type & 0x7f;
    if (randrEventBase && (type == *randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                           type == *randrEventBase + XCB_RANDR_NOTIFY))
        return true;
    const auto followed = [this](xcb_window_t window) {
        return window == active || fullScreen.count(window) > 0;
    };
    switch (type) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == root)
            return e->atom == ewmh._NET_ACTIVE_WINDOW || e->atom == ewmh._NET_CLIENT_LIST ||
                   e->atom == ewmh._NET_CURRENT_DESKTOP;
        return e->atom == ewmh._NET_WM_STATE && clients.count(e->window) > 0;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        return e->window == root || followed(e->window);
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY:
        // The three share the layout of their first fields.
        return followed(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
    default:
        return false;
    }
}

// Window places are measured from the primary display's top-left corner, as the
// display frames are; RandR tells where that display sits on the root window.
QPointF X11WindowList::Private::primaryOrigin() {
    // Each request needs the answer before it (output, then its CRTC, then the CRTC's place), so
    // these three round trips cannot be batched. Any gap in the chain gives (0, 0), which leaves
    // window places measured from the root's corner.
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

// The cookie must come from the request that isState names. A failed read looks the same as a
// window with no atoms.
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
    // The order of the tests is the rule. A full-screen window is ordinary even if it is also a
    // dock or kept above, and a dock with the above state gets 20, not 3.
    if (contains(states, ewmh._NET_WM_STATE_FULLSCREEN)) return ordinaryLayer;
    if (contains(types, ewmh._NET_WM_WINDOW_TYPE_DOCK)) return dockLayer;
    if (contains(states, ewmh._NET_WM_STATE_ABOVE)) return aboveLayer;
    if (contains(states, ewmh._NET_WM_STATE_BELOW)) return belowLayer;
    return ordinaryLayer;
}

// Every question for every window goes out before the first answer is waited for.
std::vector<Client> X11WindowList::Private::read(const std::vector<xcb_window_t>& windows) {
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
        xcb_get_property_cookie_t pid, states, types;
    };
    // With 40 windows this sends 240 requests and then waits for roughly one round trip instead of
    // 240. Cookies and windows are paired by index, so neither may be reordered or filtered before
    // the answers are collected.
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t window : windows)
        cookies.push_back({xcb_get_window_attributes(connection, window),
                           xcb_get_geometry(connection, window),
                           xcb_translate_coordinates(connection, window, root, 0, 0),
                           xcb_ewmh_get_wm_pid(&ewmh, window), xcb_ewmh_get_wm_state(&ewmh, window),
                           xcb_ewmh_get_wm_window_type(&ewmh, window)});
    std::vector<Client> result;
    result.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Cookies& c = cookies[i];
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, c.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, c.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(connection, c.position, nullptr));
        // A window that vanished since the list was read still gets an entry. Its replies are
        // null, so it is not shown and has no frame, and callers must cope with that.
        Client client;
        client.window = windows[i];
        std::uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(&ewmh, c.pid, &pid, nullptr)) client.pid = std::int32_t(pid);
        client.states = atoms(c.states, true);
        client.types = atoms(c.types, false);
        // Viewable requires every ancestor to be mapped as well, so a window whose decoration
        // frame the window manager unmapped is not shown.
        client.shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                       !contains(client.states, ewmh._NET_WM_STATE_HIDDEN) &&
                       !contains(client.types, ewmh._NET_WM_WINDOW_TYPE_DESKTOP);
        // The place comes from translating the window's own (0, 0) to the root, because geometry's
        // x and y are relative to the parent, often a decoration frame. Only the size is taken
        // from geometry.
        if (geometry && position)
            client.frame =
                QRectF(position->dst_x, position->dst_y, geometry->width, geometry->height);
        // Follows the state alone, even for a window that is not shown, so that isRelevant accepts
        // the MapNotify when a hidden full-screen window comes back.
        if (contains(client.states, ewmh._NET_WM_STATE_FULLSCREEN))
            fullScreen.insert(client.window);
        else
            fullScreen.erase(client.window);
        result.push_back(std::move(client));
    }
    return result;
}

// The pointer leads into reading and is good only until readEvents resets it, so it must not be
// kept beyond the current call. A failure is not remembered: the next query asks again.
const std::vector<Client>* X11WindowList::Private::managedClients() {
    if (!reading) {
        const auto managed = clientList();
        if (!managed) return nullptr;
        reading = read(*managed);
    }
    return &*reading;
}

X11WindowList::X11WindowList(const QString& display, ScreenSource screens)
    : d(std::make_unique<Private>()) {
    d->screens = std::move(screens);
    d->connect(display);
    if (!d->usable()) {
        qCWarning(lcFullScreen) << "No X11 display: full-screen windows are not detected";
        return;
    }
    // From here on notifier is set, which readEvents relies on without a test. The early return
    // above is no danger to it, as each later readEventsSoon stands behind a usable() check.
    d->watchAgain();
    d->notifier =
        new QSocketNotifier(xcb_get_file_descriptor(d->connection), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &X11WindowList::readEvents);
    readEventsSoon();
}

X11WindowList::~X11WindowList() {
    // The notifier is a child of this object and would otherwise outlive this body, still watching
    // a descriptor that xcb_disconnect has closed.
    delete d->notifier;
    if (d->hasEwmh) xcb_ewmh_connection_wipe(&d->ewmh);
    if (d->connection) xcb_disconnect(d->connection);
}

bool X11WindowList::isConnected() const {
    return d->usable();
}

// Asks the server directly instead of using the shared reading. No active window and an active
// window without a process id both give nothing.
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
    const std::vector<Client>* managed = d->managedClients();
    if (!managed) return std::nullopt;
    // The primary display's top-left corner is the same in both units.
    const QPointF origin = d->primaryOrigin();
    const std::vector<LogicalScreen> layout = d->layout();
    std::vector<WindowInfo> windows;
    for (const Client& client : *managed) {
        if (!client.shown) continue;
        WindowInfo info;
        info.ownerPID = client.pid;
        info.layer = d->layer(client.types, client.states);
        // Scaling comes before the shift, since toLogical needs root coordinates to find the
        // screen. At ratio 1, with the primary display at (1920, 0), a window at (2020, 50) ends
        // up at (100, 50).
        if (client.frame) info.bounds = toLogical(*client.frame, layout).translated(-origin);
        windows.push_back(info);
    }
    readEventsSoon();
    return windows;
}

// X11 desktops keep no full-screen desktops of their own; what stands for one is a window
// in the full-screen state, shown on the current desktop, whatever its process and
// whether or not it has the focus. The window manager sizes it to its display (or to
// several, when asked): every display whose centre it covers counts.
std::optional<QList<QVariantMap>> X11WindowList::managedDisplaySpaces() const {
    if (!d->usable()) return std::nullopt;
    const std::vector<Client>* managed = d->managedClients();
    if (!managed) return std::nullopt;
    const std::vector<LogicalScreen> layout = d->layout();
    std::vector<QRectF> fullScreen;
    for (const Client& client : *managed) {
        if (client.shown && client.frame &&
            contains(client.states, d->ewmh._NET_WM_STATE_FULLSCREEN))
            fullScreen.push_back(toLogical(*client.frame, layout));
    }
    QList<QVariantMap> entries;
    for (const LogicalScreen& screen : layout) {
        if (!screen.displayID) continue;
        // Centre and frames are both in logical units from the root's corner, so primaryOrigin
        // plays no part here. Two 1920x1080 displays side by side have centres (960, 540) and
        // (2880, 540); a 3840x1080 window at (0, 0) covers both.
        const QPointF centre = QRectF(screen.geometry).center();
        const bool covered =
            std::any_of(fullScreen.begin(), fullScreen.end(),
                        [&](const QRectF& frame) { return frame.contains(centre); });
        // The identifier is the same string displayUUID returns, so a caller can match an entry to
        // a display id.
        entries.push_back({{QStringLiteral("Display Identifier"), displayName(*screen.displayID)},
                           {QStringLiteral("Current Space"),
                            QVariantMap{{QStringLiteral("type"),
                                         covered ? fullScreenSpaceType : ordinarySpaceType}}}});
    }
    readEventsSoon();
    return entries;
}

std::optional<QString> X11WindowList::displayUUID(std::uint32_t displayID) const {
    if (!d->usable()) return std::nullopt;
    return displayName(displayID);
}

QString X11WindowList::displayName(std::uint32_t displayID) {
    return QString::number(displayID);
}

// A screen's top-left corner is the same in both units and only distances from it scale. For a
// 1280x720 screen at (1920, 0) with ratio 2, the native area is 2560x1440, and a window at (2120,
// 100) sized 800x600 becomes (2020, 50) sized 400x300. The window's centre picks one screen for
// the whole rectangle; if none holds it, the rectangle comes back unchanged.
QRectF X11WindowList::toLogical(const QRectF& native, const std::vector<LogicalScreen>& screens) {
    for (const LogicalScreen& screen : screens) {
        // Written as a negation so that NaN is skipped along with zero and negative ratios, before
        // anything is divided by it.
        if (!(screen.pixelRatio > 0)) continue;
        const QPointF corner = screen.geometry.topLeft();
        const QRectF area(corner, QSizeF(screen.geometry.size()) * screen.pixelRatio);
        if (!area.contains(native.center())) continue;
        return QRectF(corner + (native.topLeft() - corner) / screen.pixelRatio,
                      native.size() / screen.pixelRatio);
    }
    return native;
}

// The reverse of toLogical, but the screen is picked by the logical centre in its logical
// geometry. (2020, 50) sized 400x300 on that ratio 2 screen gives (2120, 100) sized 800x600 again.
QRectF X11WindowList::toNative(const QRectF& logical, const std::vector<LogicalScreen>& screens) {
    for (const LogicalScreen& screen : screens) {
        if (!(screen.pixelRatio > 0) || !QRectF(screen.geometry).contains(logical.center()))
            continue;
        const QPointF corner = screen.geometry.topLeft();
        return QRectF(corner + (logical.topLeft() - corner) * screen.pixelRatio,
                      logical.size() * screen.pixelRatio);
    }
    return logical;
}

std::vector<X11WindowList::LogicalScreen> X11WindowList::qtScreens() {
    std::vector<LogicalScreen> screens;
    // Without a Qt GUI application the layout is empty: frames then stay in device pixels and
    // managedDisplaySpaces returns an empty list.
    if (!qGuiApp) return screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->devicePixelRatio(),
                           QtScreens::displayIdentifier(screen->name(), screen->serialNumber())});
    return screens;
}

// Replies waited for above may have pulled events off the socket into xcb's queue,
// where the socket notifier no longer sees them.
void X11WindowList::readEventsSoon() const {
    // Queued, not called directly: a direct call would drop the reading the next query of this
    // turn is meant to share, and could run onChange inside a query.
    QMetaObject::invokeMethod(const_cast<X11WindowList*>(this), &X11WindowList::readEvents,
                              Qt::QueuedConnection);
}

void X11WindowList::readEvents() {
    d->reading.reset();
    // After a lost connection, calls still in the queue end here, so the warning is logged once.
    if (!d->notifier->isEnabled()) return;
    // watchAgain and onChange may wait for replies and so pull in more events, hence another pass
    // until one brings nothing relevant. A burst of 30 events in one pass leads to a single
    // onChange.
    for (;;) {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(d->connection)) {
            changed = d->isRelevant(event) || changed;
            std::free(event);
        }
        // xcb_poll_for_event returns null both for an empty queue and for a broken connection, so
        // the two are told apart only here.
        if (xcb_connection_has_error(d->connection)) {
            qCWarning(lcFullScreen) << "Lost the X11 display: full-screen windows are no longer"
                                    << "detected";
            // A closed socket keeps reporting itself readable, and an enabled notifier would fire
            // on every turn of the event loop.
            d->notifier->setEnabled(false);
            return;
        }
        if (!changed) return;
        // Not redundant after the first pass: onChange may have queried the windows and filled the
        // reading again before these events were seen.
        d->reading.reset();
        // Windows are watched before the listener reads them, so a change that falls between the
        // two still arrives as an event.
        d->watchAgain();
        if (onChange) onChange();
    }
}

} // namespace velmora
