// Opening an X display of one's own, and asking it for input events.
#pragma once

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdint>

namespace velmora {

// Connects to `display` as xcb_connect does (empty: $DISPLAY) and answers the root window
// of the screen it names; XCB_NONE when that fails. `connection` is set either way, for
// the caller to close.
inline xcb_window_t connectToDisplay(const QString& display, xcb_connection_t*& connection) {
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) return XCB_NONE;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    return screens.rem ? screens.data->root : XCB_NONE;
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

} // namespace velmora
