#include "platform/linux/X11PanelWindows.h"

#include "core/Log.h"
#include "core/MainThread.h"
#include "platform/linux/QtWindowPointer.h"
#include "platform/linux/XcbDisplay.h"
#include "platform/linux/XcbReply.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// ICCCM WM_HINTS: flags, input, and seven fields more.
constexpr std::uint32_t inputHintFlag = 1;
constexpr int wmHintsLength = 9;
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

// Room on the display connection for a whole frame of an opening notch. Repainted pixels
// go inside the requests (main turns Qt's shared memory off), a few hundred KB a frame
// while the notch opens; through the socket's usual buffer xcb sent each frame in parts,
// the main thread waiting for the server to read each one: two or three wake-ups a
// frame. The kernel grants at most its limit (net.core.wmem_max), and doubles that.
constexpr int sendBufferBytes = 1024 * 1024;

void makeRoomForFrames(xcb_connection_t* connection) {
    const int fd = xcb_get_file_descriptor(connection);
    int current = 0;
    socklen_t length = sizeof current;
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &current, &length) == 0 &&
        current >= sendBufferBytes)
        return;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof sendBufferBytes) != 0)
        qCInfo(lcNotch) << "The display connection keeps its send buffer:" << strerror(errno);
}

// Hands the X events that tell of a window manager taking a window in or letting it go
// to `onEvent` with the event's type, and those that tell of a window manager taking
// over the screen (the WM_Sn selection's new owner, through XFixes, or a new
// _NET_SUPPORTING_WM_CHECK on the root) to `onWindowManager` (on the main thread, as Qt
// reads them); Qt handles them as usual.
class ReleaseEvents final : public QAbstractNativeEventFilter {
public:
    std::function<void(xcb_window_t, std::uint8_t)> onEvent;
    std::function<void()> onWindowManager;
    xcb_window_t root = XCB_NONE;
    std::uint8_t fixesEvent = 0; // XFixes' first event, 0 without XFixes
    xcb_atom_t wmSelection = XCB_ATOM_NONE;
    xcb_atom_t wmCheck = XCB_ATOM_NONE;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!onEvent || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const std::uint8_t kind = event->response_type & ~0x80;
        if (fixesEvent && kind == fixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
            if (notify->selection == wmSelection && notify->owner != XCB_NONE) onWindowManager();
            return false;
        }
        switch (kind) {
        case XCB_REPARENT_NOTIFY:
            onEvent(reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window, kind);
            break;
        case XCB_MAP_NOTIFY:
            onEvent(reinterpret_cast<const xcb_map_notify_event_t*>(event)->window, kind);
            break;
        case XCB_UNMAP_NOTIFY:
            onEvent(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window, kind);
            break;
        case XCB_DESTROY_NOTIFY:
            onEvent(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window, kind);
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == root) {
                if (notify->atom == wmCheck && notify->state == XCB_PROPERTY_NEW_VALUE)
                    onWindowManager();
                break;
            }
            onEvent(notify->window, kind);
            break;
        }
        case XCB_EXPOSE:
            // Only the last of a group: a window uncovered in many pieces is looked at once.
            if (reinterpret_cast<const xcb_expose_event_t*>(event)->count == 0)
                onEvent(reinterpret_cast<const xcb_expose_event_t*>(event)->window, kind);
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

struct X11PanelWindows::Private {
    explicit Private(Scheduler& scheduler)
        : scheduler(scheduler) {}

    Scheduler& scheduler;
    // Held by the work posted to the main loop, which does nothing once the windows are gone.
    std::shared_ptr<int> life = std::make_shared<int>(0);
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    int screenNumber = 0;
    // The window that had the keyboard before a panel took it, given back after.
    xcb_window_t previousFocus = XCB_NONE;
    // The panels that give the keyboard back a moment after a click took it from a field.
    std::map<xcb_window_t, ScheduledTask> givingBack;
    // The panels shown over full-screen windows, out of the window manager's hands.
    std::set<xcb_window_t> overFullScreen;
    // The panels unmapped until the window manager lets them go, and when to stop waiting.
    struct Withdrawal {
        QPointer<QWindow> window;
        ScheduledTask limit;
    };
    std::map<xcb_window_t, Withdrawal> withdrawing;
    ReleaseEvents events;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    // Each panel's input shape as last set, in device pixels.
    std::map<xcb_window_t, std::vector<xcb_rectangle_t>> inputShapes;
    // The panels, to put Qt right about where they are.
    std::map<xcb_window_t, QPointer<QWindow>> panels;
    // The panels whose place is to be looked at on the next turn.
    std::set<xcb_window_t> placeChecks;
    // The panels whose map request is awaited: the next look, and how many were asked
    // for again so far.
    struct MapWatch {
        ScheduledTask look;
        int repeats = 0;
    };
    std::map<xcb_window_t, MapWatch> mapWatches;
    // Holds the connections to the panels' signals, which end with it.
    QObject context;

    void applyInputShape(xcb_window_t window, const std::vector<xcb_rectangle_t>& rects) {
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                             XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                             std::uint32_t(rects.size()), rects.data());
        xcb_flush(connection);
    }

    xcb_atom_t atom(const char* name) const {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(qstrlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    void setAtoms(xcb_window_t window, const char* property,
                  const std::vector<const char*>& names) {
        std::vector<xcb_atom_t> atoms;
        for (const char* name : names)
            atoms.push_back(atom(name));
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(property),
                            XCB_ATOM_ATOM, 32, std::uint32_t(atoms.size()), atoms.data());
    }
};

X11PanelWindows::X11PanelWindows(Scheduler& scheduler)
    : d(std::make_unique<Private>(scheduler)) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        qCInfo(lcNotch) << "No X11 display: notch panels take input over their whole window, "
                           "the compositor places them, and the pointer is followed only "
                           "inside them";
        return;
    }
    d->connection = x11->connection();
    makeRoomForFrames(d->connection);
    const QByteArray display = qgetenv("DISPLAY");
    // The default screen of the connection Qt opened.
    const char* colon = std::strrchr(display.constData(), '.');
    d->screenNumber = colon ? std::atoi(colon + 1) : 0;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(d->connection));
    for (int i = 0; i < d->screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (screens.rem) d->root = screens.data->root;
    d->wmState = d->atom("WM_STATE");
    d->events.root = d->root;
    d->events.wmCheck = d->atom("_NET_SUPPORTING_WM_CHECK");
    d->events.wmSelection = d->atom(("WM_S" + QByteArray::number(d->screenNumber)).constData());
    d->events.fixesEvent = followSelectionOwner(d->connection, d->root, d->events.wmSelection);
    d->events.onWindowManager = [this] {
        for (const auto& [id, window] : d->panels)
            watchMapping(id);
    };
    d->events.onEvent = [this](xcb_window_t window, std::uint8_t kind) {
        if (kind == XCB_DESTROY_NOTIFY) {
            d->inputShapes.erase(window);
            d->panels.erase(window);
            d->mapWatches.erase(window);
            return;
        }
        // Unmapped while it should show (not on its way over a full-screen window): a
        // window manager taking the screen over may keep it unmapped.
        if (kind == XCB_UNMAP_NOTIFY && d->panels.count(window) && !d->withdrawing.count(window))
            watchMapping(window);
        // Shown: on the next turn, once Qt has read the events before this one.
        if (kind == XCB_EXPOSE) {
            // One look per panel until it is done: exposures that come meanwhile ask nothing more.
            if (d->panels.count(window) && d->placeChecks.insert(window).second)
                postToMain([this, life = std::weak_ptr<int>(d->life), window] {
                    if (life.expired()) return;
                    d->placeChecks.erase(window);
                    placeAsShown(window);
                });
            return;
        }
        // A window manager that takes a window in puts it into a frame of its own, which
        // may copy the window's input shape only when it hears of a change (openbox): the
        // shape the panel had when it was taken in never reached the frame, and the frame
        // took every click over the whole panel until the notch's area changed. Set
        // again as the window lands in the frame and is mapped, it reaches the frame.
        if (kind == XCB_REPARENT_NOTIFY || kind == XCB_MAP_NOTIFY) {
            if (const auto shape = d->inputShapes.find(window); shape != d->inputShapes.end())
                d->applyInputShape(window, shape->second);
        }
        released(window);
    };
    qGuiApp->installNativeEventFilter(&d->events);
}

X11PanelWindows::~X11PanelWindows() {
    if (isConnected() && qGuiApp) qGuiApp->removeNativeEventFilter(&d->events);
}

bool X11PanelWindows::isConnected() const {
    return d->connection != nullptr;
}

void X11PanelWindows::setOverlayType(QWindow& window) {
    d->setAtoms(xcb_window_t(window.winId()), "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
}

// Without X11 the pointer is followed only inside the panels, and clicks elsewhere are
// known only from a panel losing the focus, so a panel must be able to take it.
static void followInWindow(QWindow& window) {
    window.setProperty(QtWindowPointer::trackedProperty, true);
    window.setFlag(Qt::WindowDoesNotAcceptFocus, false);
}

void X11PanelWindows::prepare(QWindow& window) {
    if (!isConnected()) {
        followInWindow(window);
        return;
    }
    setOverlayType(window);
    setOverlayStates(xcb_window_t(window.winId()));
    setTakesFocus(window, false, false);
    const auto id = xcb_window_t(window.winId());
    d->panels[id] = &window;
    QObject::connect(&window, &QWindow::visibleChanged, &d->context, [this, id](bool visible) {
        if (visible)
            watchMapping(id);
        else
            d->mapWatches.erase(id);
    });
    xcb_flush(d->connection);
}

// A window manager that is taking over the screen redirects the map requests of the
// desktop's windows to itself before it reads them, and may drop those that come
// meanwhile (openbox does, for up to a second after it started, and its configure
// requests with them): the panel stays unmapped where it was made, while Qt counts it as
// shown and asks for nothing more. So each time a panel is shown, a window manager
// arrives or a panel is unmapped, the panel is looked at a little later, and asked for
// again (its place, then the map) while nobody holds it, less often each time; it stops
// once the panel is mapped or held, or after `mapRepeats`.
void X11PanelWindows::watchMapping(xcb_window_t id) {
    auto& watch = d->mapWatches[id];
    watch.repeats = 0;
    watch.look = d->scheduler.after(seconds(mapLimit), [this, id] { lookAtMapping(id); });
}

void X11PanelWindows::lookAtMapping(xcb_window_t id) {
    const auto watch = d->mapWatches.find(id);
    if (watch == d->mapWatches.end()) return;
    const auto panel = d->panels.find(id);
    // Hidden, or out of the window manager's hands (over full screen, or on the way
    // there): nothing is asked of the window manager.
    if (panel == d->panels.end() || !panel->second || !panel->second->isVisible() ||
        d->withdrawing.count(id) || d->overFullScreen.count(id) || !isUnheld(id)) {
        d->mapWatches.erase(watch);
        return;
    }
    if (watch->second.repeats == mapRepeats) {
        qCInfo(lcNotch) << "A notch panel is still not shown; the window manager does not "
                           "take it in";
        d->mapWatches.erase(watch);
        return;
    }
    qCInfo(lcNotch) << "A notch panel's map request went unanswered; it is asked for again";
    askToMap(*panel->second);
    const int repeats = ++watch->second.repeats;
    watch->second.look = d->scheduler.after(seconds(mapLimit * (1 << repeats)),
                                            [this, id] { lookAtMapping(id); });
}

bool X11PanelWindows::isUnheld(xcb_window_t id) const {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        d->connection, xcb_get_window_attributes(d->connection, id), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED && isReleased(id);
}

void X11PanelWindows::askToMap(QWindow& window) {
    const auto id = xcb_window_t(window.winId());
    const QRect place(believedPosition(window).toPoint(),
                      (QSizeF(window.size()) * window.devicePixelRatio()).toSize());
    const std::uint32_t values[] = {std::uint32_t(place.x()), std::uint32_t(place.y()),
                                    std::uint32_t(place.width()), std::uint32_t(place.height())};
    xcb_configure_window(d->connection, id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    setOverlayStates(id);
    xcb_map_window(d->connection, id);
    xcb_flush(d->connection);
}

QPointF X11PanelWindows::believedPosition(const QWindow& window) {
    // Qt keeps each screen's corner where the server has it and scales only what lies
    // beyond it: on a screen right of another, points times the ratio would be far off.
    const QPointF corner = window.screen() ? QPointF(window.screen()->geometry().topLeft())
                                           : QPointF();
    return corner + (QPointF(window.position()) - corner) * window.devicePixelRatio();
}

// Qt asks the server where a window is when it reads a ConfigureNotify, and believes the
// answer until the next one. A window manager that takes the window in puts it into a
// frame that it places only afterwards (openbox makes its frame at the root's corner,
// reparents, lets the server go, then moves the frame): Qt reading a ConfigureNotify in
// between learns the frame's first place, and nothing tells it of the move, since the
// window ends where it asked to be. The scene finds what a click is on from the click's
// place on the screen less where Qt believes the window is, so every click on the notch
// missed what it was on, however long, while the notch drew as usual. By the time the
// window is shown its frame is in place: where Qt believes it elsewhere, the panel sends
// itself the notice a window manager sends of a move (ICCCM 4.1.5), which moves nothing.
void X11PanelWindows::placeAsShown(std::uint32_t id) {
    const auto panel = d->panels.find(id);
    if (panel == d->panels.end() || !panel->second) return;
    const QWindow& window = *panel->second;
    const auto whereCookie = xcb_translate_coordinates(d->connection, id, d->root, 0, 0);
    const auto geometryCookie = xcb_get_geometry(d->connection, id);
    XcbReply<xcb_translate_coordinates_reply_t> where(
        xcb_translate_coordinates_reply(d->connection, whereCookie, nullptr));
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(d->connection, geometryCookie, nullptr));
    if (!where || !geometry) return;
    // Both in device pixels; under a fractional scale factor a point may round either way.
    const QPointF believed = believedPosition(window);
    if (std::abs(believed.x() - where->dst_x) <= 1 && std::abs(believed.y() - where->dst_y) <= 1)
        return;
    qCInfo(lcNotch) << "A notch panel is at" << QPoint(where->dst_x, where->dst_y)
                    << "where Qt believed" << believed.toPoint();
    xcb_configure_notify_event_t notice{};
    notice.response_type = XCB_CONFIGURE_NOTIFY;
    notice.event = id;
    notice.window = id;
    notice.above_sibling = XCB_NONE;
    notice.x = where->dst_x;
    notice.y = where->dst_y;
    notice.width = geometry->width;
    notice.height = geometry->height;
    notice.border_width = geometry->border_width;
    xcb_send_event(d->connection, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&notice));
    xcb_flush(d->connection);
}

void X11PanelWindows::setOverlayStates(xcb_window_t window) {
    d->setAtoms(window, "_NET_WM_STATE",
                {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                 "_NET_WM_STATE_SKIP_PAGER"});
    xcb_change_property(d->connection, XCB_PROP_MODE_REPLACE, window, d->atom("_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
}

void X11PanelWindows::setInputRegion(QWindow& window, const QRegion& region) {
    if (!isConnected()) return;
    // The region is in the window's points; the X server counts device pixels (twice as
    // many under a scale factor of 2). A rectangle's edges round outwards.
    const qreal ratio = window.devicePixelRatio();
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& logical : region) {
        const QRect r = QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio)
                            .toAlignedRect();
        rects.push_back({std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                         std::uint16_t(r.height())});
    }
    const auto id = xcb_window_t(window.winId());
    d->applyInputShape(id, rects);
    d->inputShapes[id] = std::move(rects);
}

// A click on a row or a button of the panel takes the focus from its field, and is often
// the first of two, the second into a field: the keyboard given back at once would go to
// the other window until the second press is read (a grabbing window manager and a busy
// machine hold it back for tens of milliseconds), and keys typed meanwhile with it.
static constexpr double giveBackAfterClick = 0.2; // seconds

void X11PanelWindows::setTakesFocus(QWindow& window, bool takesFocus, bool byClick) {
    if (!isConnected()) {
        followInWindow(window);
        return;
    }
    const auto id = xcb_window_t(window.winId());
    std::uint32_t hints[wmHintsLength] = {inputHintFlag, takesFocus ? 1u : 0u};
    xcb_change_property(d->connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS,
                        XCB_ATOM_WM_HINTS, 32, wmHintsLength, hints);
    // Qt writes its own window type when the window's flags change.
    setOverlayType(window);
    if (window.isVisible()) {
        if (takesFocus) {
            takeFocus(id);
        } else if (byClick) {
            d->givingBack[id] = d->scheduler.after(seconds(giveBackAfterClick), [this, id] {
                giveFocusBack(id);
                xcb_flush(d->connection);
            });
        } else {
            d->givingBack.erase(id);
            giveFocusBack(id);
        }
    }
    xcb_flush(d->connection);
}

xcb_window_t X11PanelWindows::activeWindow() const {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        d->connection,
        xcb_get_property(d->connection, 0, d->root, d->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW,
                         0, 1),
        nullptr));
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4)
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(d->connection, xcb_get_input_focus(d->connection), nullptr));
    return focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? focus->focus
                                                                : xcb_window_t(XCB_NONE);
}

bool X11PanelWindows::hasFocus(xcb_window_t window) const {
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(d->connection, xcb_get_input_focus(d->connection), nullptr));
    return focus && focus->focus == window;
}

// The user clicked into a field of the panel: the keyboard comes here at once. The window
// manager is asked too (as a pager would), so that it marks the panel active and does not
// hand the focus straight back.
void X11PanelWindows::takeFocus(xcb_window_t window, std::uint32_t time) {
    d->givingBack.erase(window);
    const xcb_window_t before = activeWindow();
    if (before != window && before != XCB_NONE && before != d->root) d->previousFocus = before;
    activate(window, time);
    xcb_set_input_focus(d->connection, XCB_INPUT_FOCUS_PARENT, window, time);
}

// Qt asks for the window's activation on a click only while it counts another window as
// focused, and it lets a window go some 100 ms after the server said it lost the focus: a
// click in that gap, or one that Qt reads after the server moved the focus on, asked for
// nothing, and the keys went to whichever window the window manager had left them with.
// The press's own time orders this request after the move that took the keyboard away.
void X11PanelWindows::takeKeyboard(QWindow& window, unsigned long time) {
    if (!isConnected()) return;
    const auto id = xcb_window_t(window.winId());
    if (!window.isVisible() || hasFocus(id)) return;
    takeFocus(id, std::uint32_t(time));
    xcb_flush(d->connection);
}

bool X11PanelWindows::hasKeyboard(QWindow& window) const {
    if (!isConnected()) return window.isActive();
    return hasFocus(xcb_window_t(window.winId()));
}

// The field let the keyboard go: the window that had it before gets it back, unless the
// user has moved on to another one meanwhile. With no window active before (or that one
// gone), the keyboard goes back to the desktop: the root, as when nothing has the focus,
// and the window manager takes it from there.
void X11PanelWindows::giveFocusBack(xcb_window_t window) {
    const xcb_window_t previous = std::exchange(d->previousFocus, XCB_NONE);
    if (!hasFocus(window)) return;
    if (previous != XCB_NONE) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            d->connection, xcb_get_window_attributes(d->connection, previous), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            activate(previous);
            xcb_set_input_focus(d->connection, XCB_INPUT_FOCUS_PARENT, previous, XCB_CURRENT_TIME);
            return;
        }
    }
    xcb_set_input_focus(d->connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                        XCB_CURRENT_TIME);
}

void X11PanelWindows::activate(xcb_window_t window, std::uint32_t time) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = d->atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // as a pager: the user's own choice
    message.data.data32[1] = time;
    xcb_send_event(d->connection, 0, d->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
}

// No state of a managed window stacks it above a focused full-screen one, so the panel
// leaves the window manager while it must show there, and comes back as a dock after. The
// full-screen window is not touched: it keeps its place in the stack, its size and the
// focus.
void X11PanelWindows::setOverFullScreen(QWindow& window, bool over) {
    if (!isConnected()) return;
    const auto id = xcb_window_t(window.winId());
    if (d->overFullScreen.count(id) == std::size_t(over)) return;
    if (over)
        d->overFullScreen.insert(id);
    else
        d->overFullScreen.erase(id);
    // Already on its way out: it comes back as what it should be then.
    if (d->withdrawing.count(id)) return;
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        d->connection, xcb_get_window_attributes(d->connection, id), nullptr));
    if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
        withdraw(window);
    else
        rejoin(id);
}

// Mapped as it was, an override-redirect window would still be inside the window
// manager's frame: the window manager must let it go first. It answers an unmap in its own
// time, so the panel waits for the events that tell (a reparenting to the root, WM_STATE
// withdrawn or removed) on the main loop, with a limit on the scheduler.
void X11PanelWindows::withdraw(QWindow& window) {
    const auto id = xcb_window_t(window.winId());
    xcb_unmap_window(d->connection, id);
    xcb_flush(d->connection);
    auto& withdrawal = d->withdrawing[id];
    withdrawal.window = &window;
    withdrawal.limit = d->scheduler.after(seconds(releaseLimit), [this, id] {
        qCInfo(lcNotch) << "The window manager kept a notch panel; it is shown over "
                           "full-screen windows all the same";
        rejoin(id);
    });
    // Without a window manager nothing holds the window, and no event would come.
    if (isReleased(id)) rejoin(id);
}

void X11PanelWindows::released(xcb_window_t window) {
    if (d->withdrawing.count(window) && isReleased(window)) rejoin(window);
}

bool X11PanelWindows::isReleased(xcb_window_t window) const {
    const auto treeCookie = xcb_query_tree(d->connection, window);
    const auto stateCookie =
        xcb_get_property(d->connection, 0, window, d->wmState, XCB_ATOM_ANY, 0, 1);
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(d->connection, treeCookie, nullptr));
    XcbReply<xcb_get_property_reply_t> state(
        xcb_get_property_reply(d->connection, stateCookie, nullptr));
    const bool withdrawn =
        !state || state->format != 32 || xcb_get_property_value_length(state.get()) < 4 ||
        *static_cast<const std::uint32_t*>(xcb_get_property_value(state.get())) == 0;
    return !tree || (tree->parent == d->root && withdrawn);
}

void X11PanelWindows::rejoin(xcb_window_t id) {
    bool shown = false;
    if (const auto found = d->withdrawing.find(id); found != d->withdrawing.end()) {
        const QPointer<QWindow> window = found->second.window;
        d->withdrawing.erase(found);
        // Gone meanwhile: nothing to map. Hidden meanwhile: it stays unmapped.
        if (!window) return;
        shown = window->isVisible();
    }
    const bool over = d->overFullScreen.count(id) > 0;
    const std::uint32_t overrideRedirect = over ? 1 : 0;
    xcb_change_window_attributes(d->connection, id, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    // A window manager drops a window's desktop and states when it lets it go.
    if (!over) setOverlayStates(id);
    if (shown) {
        xcb_map_window(d->connection, id);
        if (over) {
            const std::uint32_t top = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(d->connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &top);
        } else {
            watchMapping(id);
        }
    }
    xcb_flush(d->connection);
}

bool X11PanelWindows::isCompositing() const {
    if (!isConnected()) return true; // a Wayland compositor always composites
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(d->screenNumber);
    XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        d->connection, xcb_get_selection_owner(d->connection, d->atom(name.constData())), nullptr));
    return owner && owner->owner != XCB_NONE;
}

bool X11PanelWindows::setVisibleRegion(QWindow& window,
                                       const std::optional<QRegion>& devicePixels) {
    if (!isConnected()) return false;
    const auto id = xcb_window_t(window.winId());
    if (!devicePixels) {
        xcb_shape_mask(d->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
    } else {
        // No rectangles at all: the window shows nothing.
        std::vector<xcb_rectangle_t> rects;
        rects.reserve(std::size_t(devicePixels->rectCount()));
        for (const QRect& r : *devicePixels)
            rects.push_back({std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                             std::uint16_t(r.height())});
        xcb_shape_rectangles(d->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, std::uint32_t(rects.size()),
                             rects.data());
    }
    xcb_flush(d->connection);
    return true;
}

} // namespace velmora
