// velmora-pointer-watch: reads the pointer at the app's slow paces and tells the app only
// what is new. Waking a process costs in proportion to the memory it maps on some
// machines (virtual machines that shadow its page tables): the app maps tens of
// megabytes, this program a few, so its ticks cost less than a thread of the app's own.
//
//   velmora-pointer-watch [DISPLAY]
//
// Orders come on standard input, one a line:
//   watch GENERATION PERIOD-NS READ-AHEAD   read every period (READ-AHEAD 1: each tick
//                                           takes the answer to the question sent at the
//                                           tick before, and sends the next)
//   stop GENERATION                         read nothing until the next watch
//   next                                    report the next reading even if unchanged
// Readings go to standard output, one a line, only the first of a watch, one that differs
// from the last reported, and the next after "next":
//   GENERATION VALID X Y LEFT               (VALID 0: no answer, the display gone)
// The program ends when its standard input ends (the app gone), and exits 1 at once when
// the display cannot be reached.
#include "platform/linux/PointerReading.h"

#include <poll.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

using velmora::RawReading;

namespace {

struct State {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
    int timer = -1;
    bool watching = false;
    bool readAhead = false;
    std::uint64_t generation = 0;
    bool hasReported = false; // the first reading of a watch is news
    bool reportNext = false;
    RawReading reported;
    std::optional<xcb_query_pointer_cookie_t> ahead;

    void dropAhead() {
        if (ahead) xcb_discard_reply(c, ahead->sequence);
        ahead.reset();
    }
    void arm(std::int64_t periodNs) {
        const timespec period{static_cast<time_t>(periodNs / 1000000000),
                              static_cast<long>(periodNs % 1000000000)};
        const itimerspec every{period, period};
        timerfd_settime(timer, 0, &every, nullptr);
    }
    // One order line; false for one that is not understood.
    bool order(const std::string& line) {
        std::uint64_t of = 0;
        long long periodNs = 0;
        int ahead = 0;
        if (std::sscanf(line.c_str(), "watch %" SCNu64 " %lld %d", &of, &periodNs, &ahead) == 3 &&
            periodNs > 0) {
            dropAhead();
            watching = true;
            readAhead = ahead != 0;
            generation = of;
            hasReported = false;
            reportNext = false;
            arm(periodNs);
            if (readAhead) { // the first tick finds its answer
                this->ahead = xcb_query_pointer(c, root);
                xcb_flush(c);
            }
            return true;
        }
        if (std::sscanf(line.c_str(), "stop %" SCNu64, &of) == 1) {
            dropAhead();
            watching = false;
            generation = of;
            arm(0);
            return true;
        }
        if (line == "next") {
            reportNext = true;
            return true;
        }
        return false;
    }
    // One tick; false when the app can no longer be told.
    bool tick() {
        const RawReading reading = velmora::takeReading(c, root, ahead, readAhead);
        const bool asked = reportNext;
        reportNext = false;
        if (hasReported && reading == reported && !asked) return true;
        reported = reading;
        hasReported = true;
        char line[96];
        const int n = std::snprintf(line, sizeof line, "%" PRIu64 " %d %d %d %d\n", generation,
                                    int(reading.valid), int(reading.x), int(reading.y),
                                    int(reading.left));
        for (int written = 0; written < n;) {
            const ssize_t w = write(STDOUT_FILENO, line + written, size_t(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            written += int(w);
        }
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN); // a write to an app that is gone fails instead
    int screenNumber = 0;
    static State s; // for the life of the program
    s.c = xcb_connect(argc > 1 && argv[1][0] ? argv[1] : nullptr, &screenNumber);
    if (xcb_connection_has_error(s.c)) {
        std::fprintf(stderr, "velmora-pointer-watch: cannot reach the display\n");
        return 1;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(s.c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) return 1;
    s.root = screens.data->root;
    s.timer = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (s.timer < 0) return 1;

    std::string pending;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {s.timer, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue; // interrupted
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[512];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // the app is gone
            pending.append(chunk, size_t(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!s.order(line))
                    std::fprintf(stderr, "velmora-pointer-watch: unknown order \"%s\"\n",
                                 line.c_str());
            }
            if (pending.size() > 4096) pending.clear(); // no line is that long
        }
        if (!(fds[1].revents & POLLIN)) continue;
        std::uint64_t count = 0;
        if (read(s.timer, &count, sizeof count) != sizeof count || !s.watching) continue;
        if (!s.tick()) break;
    }
    xcb_disconnect(s.c);
    return 0;
}
