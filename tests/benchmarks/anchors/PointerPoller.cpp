// The floor of a pointer poll: a plain program with no toolkit that asks the X server for
// the pointer's place every PERIOD seconds, and nothing else. Each tick reads the answer
// to the query sent at the tick before (already waiting on the socket) and sends the next,
// as the app's resting poll does. Its cost is what one wake-up and one query cost on this
// machine: a resting app that polls at the same pace cannot go below it.
//
//   velmora_pointer_poller [PERIOD]     (default 0.5; needs DISPLAY)
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const double period = argc > 1 ? std::atof(argv[1]) : 0.5;
    if (!(period > 0)) {
        std::fprintf(stderr, "usage: %s [PERIOD in seconds]\n", argv[0]);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot reach the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const auto whole = static_cast<time_t>(period);
    const timespec step{whole, static_cast<long>((period - double(whole)) * 1e9)};
    const itimerspec every{step, step};
    timerfd_settime(timer, 0, &every, nullptr);

    xcb_query_pointer_cookie_t pending = xcb_query_pointer(connection, root);
    xcb_flush(connection);
    pollfd tick{timer, POLLIN, 0};
    for (;;) {
        if (poll(&tick, 1, -1) < 0) continue;
        std::uint64_t expirations = 0;
        if (read(timer, &expirations, sizeof expirations) < 0) continue;
        if (auto* answer = xcb_query_pointer_reply(connection, pending, nullptr)) std::free(answer);
        if (xcb_connection_has_error(connection)) return 1;
        pending = xcb_query_pointer(connection, root);
        xcb_flush(connection);
    }
}
