// One reading of the pointer as the watch takes it, on a connection of its own: plain
// xcb, no toolkit, so that the watch's helper program shares it.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace velmora {

// The root window's pixel and the left button, or nothing (no answer, or the pointer on
// another screen).
struct RawReading {
    bool valid = false;
    std::int16_t x = 0;
    std::int16_t y = 0;
    bool left = false;
    bool operator==(const RawReading&) const = default;
};

// Reads the pointer on `c`. Reading ahead, the answer is the one to the question sent at
// the previous read (`ahead`, already waiting on the socket: one read takes it) and the
// next question goes out now; otherwise it asks and waits, and drops a question left
// ahead.
inline RawReading takeReading(xcb_connection_t* c, xcb_window_t root,
                              std::optional<xcb_query_pointer_cookie_t>& ahead, bool readAhead) {
    if (xcb_connection_has_error(c)) return {};
    xcb_query_pointer_reply_t* reply = nullptr;
    if (readAhead && ahead) {
        void* ready = nullptr;
        reply = xcb_poll_for_reply(c, ahead->sequence, &ready, nullptr)
                    ? static_cast<xcb_query_pointer_reply_t*>(ready)
                    : xcb_query_pointer_reply(c, *ahead, nullptr);
    } else {
        if (ahead) xcb_discard_reply(c, ahead->sequence);
        reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    }
    ahead.reset();
    if (readAhead) {
        ahead = xcb_query_pointer(c, root);
        xcb_flush(c);
    }
    // Nothing is selected on the connection, but the server sends some events to all.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c))
        std::free(event);
    RawReading reading;
    if (reply && reply->same_screen)
        reading = RawReading{true, reply->root_x, reply->root_y,
                             (reply->mask & XCB_BUTTON_MASK_1) != 0};
    std::free(reply);
    return reading;
}

} // namespace velmora
