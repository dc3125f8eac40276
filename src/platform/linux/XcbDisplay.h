// Opening an X display of one's own, naming atoms, following a selection's owner, and
// asking for input events.
#pragma once

#include <QByteArray>
#include <QString>
#include <QSysInfo>

#include "platform/linux/XcbReply.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <unistd.h>

namespace velmora {

// The screen `screenNumber` (as xcb_connect answers it) of the connection's server; null
// where there is none.
inline xcb_screen_t* screenOf(xcb_connection_t* connection, int screenNumber) {
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    return screens.rem ? screens.data : nullptr;
}

// Connects to `display` as xcb_connect does (empty: $DISPLAY) and answers the root window
// of the screen it names; XCB_NONE when that fails. `connection` is set either way, for
// the caller to close.
inline xcb_window_t connectToDisplay(const QString& display, xcb_connection_t*& connection) {
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) return XCB_NONE;
    const xcb_screen_t* screen = screenOf(connection, screenNumber);
    return screen ? screen->root : XCB_NONE;
}

// The atom `name` stands for on the connection's server; XCB_NONE when the server cannot say.
inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_NONE);
}

// Has XFixes tell the connection whenever `selection` gets an owner or loses one (its owner's
// window destroyed, its client gone). Answers XFixes' first event code, to which
// XCB_XFIXES_SELECTION_NOTIFY is added; 0 where the server has no XFixes.
inline std::uint8_t followSelectionOwner(xcb_connection_t* connection, xcb_window_t root,
                                         xcb_atom_t selection) {
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!fixes || !fixes->present) return 0;
    XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
    if (!version) return 0;
    xcb_xfixes_select_selection_input(connection, root, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    return fixes->first_event;
}

// Asks for the XInput 2 events of `device` on `window` that `bits` name (the
// XCB_INPUT_XI_EVENT_MASK_ values).
inline void selectXInputEvents(xcb_connection_t* connection, xcb_window_t window,
                               xcb_input_device_id_t device, std::uint32_t bits) {
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{device, 1}, bits};
    xcb_input_xi_select_events(connection, window, 1, &mask.head);
}

// A window of this process's own says so as toolkits do (Qt writes both on each window it
// makes): _NET_WM_PID with the process's id, and WM_CLIENT_MACHINE naming the host that id
// belongs to.
inline QByteArray ownHostName() {
    return QSysInfo::machineHostName().toUtf8();
}
inline void markAsOwnWindow(xcb_connection_t* connection, xcb_window_t window) {
    const std::uint32_t pid = std::uint32_t(getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        internAtom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    const QByteArray host = ownHostName();
    if (!host.isEmpty())
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE,
                        XCB_ATOM_STRING, 8, std::uint32_t(host.size()), host.constData());
}
// The process on this machine that `window` names as its maker (_NET_WM_PID, with
// WM_CLIENT_MACHINE naming this host, as markAsOwnWindow and the toolkits write them);
// none where it names no process, another machine's, or is gone. `pidAtom` is
// _NET_WM_PID's atom.
inline std::optional<std::uint32_t> windowProcess(xcb_connection_t* connection,
                                                  xcb_window_t window, xcb_atom_t pidAtom) {
    if (pidAtom == XCB_NONE) return std::nullopt;
    const auto pidCookie =
        xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    const auto hostCookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLIENT_MACHINE,
                                             XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    // A window destroyed meanwhile answers with an error, taken here rather than left to
    // wait among the connection's events.
    xcb_generic_error_t* pidError = nullptr;
    xcb_generic_error_t* hostError = nullptr;
    XcbReply<xcb_get_property_reply_t> pid(
        xcb_get_property_reply(connection, pidCookie, &pidError));
    XcbReply<xcb_get_property_reply_t> host(
        xcb_get_property_reply(connection, hostCookie, &hostError));
    XcbReply<xcb_generic_error_t> errors[] = {XcbReply<xcb_generic_error_t>(pidError),
                                              XcbReply<xcb_generic_error_t>(hostError)};
    if (!pid || pid->format != 32 || xcb_get_property_value_length(pid.get()) != 4)
        return std::nullopt;
    QByteArray name; // none where the host has no name
    if (host && host->format == 8)
        name = QByteArray(static_cast<const char*>(xcb_get_property_value(host.get())),
                          xcb_get_property_value_length(host.get()));
    if (name != ownHostName()) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
}

// Whether `window` is one of this process's own, as markAsOwnWindow marks them.
inline bool isOwnWindow(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom) {
    return windowProcess(connection, window, pidAtom) == std::uint32_t(getpid());
}

// The client window a top-level window holds: the window itself, or the one inside it
// (a window manager's frame holds the client it decorates) that carries WM_STATE, as
// window managers mark the windows they manage; the nearest one, a few levels deep at
// most. None where there is none (an unmanaged window, or one gone meanwhile).
inline xcb_window_t clientWindow(xcb_connection_t* connection, xcb_window_t topLevel,
                                 xcb_atom_t wmStateAtom) {
    if (wmStateAtom == XCB_NONE) return XCB_NONE;
    std::vector<xcb_window_t> level{topLevel};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        // Each level's questions go out together: one round trip per level.
        std::vector<xcb_get_property_cookie_t> states;
        std::vector<xcb_query_tree_cookie_t> trees;
        for (xcb_window_t window : level) {
            states.push_back(
                xcb_get_property(connection, 0, window, wmStateAtom, XCB_ATOM_ANY, 0, 0));
            trees.push_back(xcb_query_tree(connection, window));
        }
        xcb_window_t found = XCB_NONE;
        std::vector<xcb_window_t> below;
        for (std::size_t i = 0; i < level.size(); ++i) {
            xcb_generic_error_t* stateError = nullptr;
            xcb_generic_error_t* treeError = nullptr;
            XcbReply<xcb_get_property_reply_t> state(
                xcb_get_property_reply(connection, states[i], &stateError));
            XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection, trees[i], &treeError));
            std::free(stateError);
            std::free(treeError);
            if (found != XCB_NONE) continue; // the other answers are read and dropped
            if (state && state->type != XCB_NONE) {
                found = level[i];
                continue;
            }
            if (!tree) continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            below.insert(below.end(), children,
                         children + xcb_query_tree_children_length(tree.get()));
            if (below.size() > 256) below.resize(256);
        }
        if (found != XCB_NONE) return found;
        level = std::move(below);
    }
    return XCB_NONE;
}

} // namespace velmora
