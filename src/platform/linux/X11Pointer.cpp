#include "platform/linux/X11Pointer.h"

#include "core/Log.h"
#include "core/MainThread.h"
#include "platform/linux/PointerReading.h"
#include "platform/linux/X11WindowList.h"
#include "platform/linux/XcbDisplay.h"
#include "platform/linux/XcbReply.h"

#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace velmora {

namespace {

// One connection to the X server and its root window.
struct Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;

    explicit Connection(const QString& display) {
        const QByteArray name = display.toLocal8Bit();
        int screenNumber = 0;
        if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")) return;
        connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
        if (xcb_connection_has_error(connection)) return;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (screens.rem) root = screens.data->root;
    }
    ~Connection() {
        if (connection) xcb_disconnect(connection);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const {
        return connection && !xcb_connection_has_error(connection) && root != XCB_NONE;
    }
    xcb_atom_t atom(const char* name) const {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(qstrlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
};

timespec toTimespec(std::chrono::nanoseconds d) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    return timespec{static_cast<time_t>(whole.count()), static_cast<long>((d - whole).count())};
}

// The pointer read from a thread on a connection of its own, every period of a timerfd,
// posting to the main thread only what is new. Each tick is one read of the timer and,
// reading ahead, one recvmsg of the answer waiting on the socket and one send of the next
// question: no toolkit and no allocation but xcb's reply. The posted calls hold it weakly
// and find it gone once the pointer is destroyed.
struct PointerWatch {
    explicit PointerWatch(const QString& display)
        : x(display) {
        timer = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~PointerWatch() {
        if (timer >= 0) close(timer);
        if (wake >= 0) close(wake);
    }
    PointerWatch(const PointerWatch&) = delete;
    PointerWatch& operator=(const PointerWatch&) = delete;

    bool usable() const { return x.usable() && timer >= 0 && wake >= 0; }

    // What the thread is to do; written by the main thread, taken when `wake` fires.
    struct Orders {
        bool quit = false;
        bool watching = false;
        std::chrono::nanoseconds period{0};
        bool readAhead = false;
        std::uint64_t generation = 0;
    };
    void order(const Orders& next) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            orders = next;
        }
        const std::uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
    }

    void run(const std::weak_ptr<PointerWatch>& self);
    RawReading take(bool readAhead);
    // On the main thread: hands a reading of watch `of` to the handler, if still watching.
    void deliver(std::uint64_t of, RawReading reading);

    Connection x; // the thread's alone
    int timer = -1;
    int wake = -1;
    std::thread thread;
    std::atomic<bool> deliverNext{false};
    std::mutex mutex;
    Orders orders;
    // The thread's own.
    std::optional<xcb_query_pointer_cookie_t> ahead;
    // The main thread's own.
    std::uint64_t generation = 0;
    Pointer::ReadingHandler onReading;
    NativePointConverter toGlobal;
};

void PointerWatch::run(const std::weak_ptr<PointerWatch>& self) {
    pthread_setname_np(pthread_self(), "pointer-watch");
    Orders current;
    RawReading delivered;
    bool hasDelivered = false; // the first reading of a watch is news
    pollfd fds[2] = {{wake, POLLIN, 0}, {timer, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue; // interrupted
        std::uint64_t count = 0;
        if (fds[0].revents & POLLIN) {
            (void)!read(wake, &count, sizeof count);
            Orders next;
            {
                std::lock_guard<std::mutex> lock(mutex);
                next = orders;
            }
            if (next.quit || next.generation != current.generation) {
                if (ahead) xcb_discard_reply(x.connection, ahead->sequence);
                ahead.reset();
                if (next.quit) return;
                current = next;
                hasDelivered = false;
                deliverNext.store(false, std::memory_order_relaxed);
                const timespec period = toTimespec(current.watching ? current.period
                                                                    : std::chrono::nanoseconds(0));
                const itimerspec every{period, period};
                timerfd_settime(timer, 0, &every, nullptr);
                if (current.watching && current.readAhead) { // the first tick finds its answer
                    ahead = xcb_query_pointer(x.connection, x.root);
                    xcb_flush(x.connection);
                }
            }
        }
        if (!(fds[1].revents & POLLIN)) continue;
        if (read(timer, &count, sizeof count) != sizeof count || !current.watching) continue;
        const RawReading reading = take(current.readAhead);
        const bool asked = deliverNext.load(std::memory_order_relaxed) &&
                           deliverNext.exchange(false, std::memory_order_acq_rel);
        if (hasDelivered && delivered == reading && !asked) continue;
        delivered = reading;
        hasDelivered = true;
        postToMain([self, of = current.generation, reading] {
            if (auto watch = self.lock()) watch->deliver(of, reading);
        });
    }
}

RawReading PointerWatch::take(bool readAhead) {
    return takeReading(x.connection, x.root, ahead, readAhead);
}

void PointerWatch::deliver(std::uint64_t of, RawReading reading) {
    if (of != generation || !onReading) return;
    std::optional<PointerState> state;
    if (reading.valid)
        state = PointerState{toGlobal(QPointF(reading.x, reading.y)), reading.left};
    const Pointer::ReadingHandler handler = onReading; // it may start another watch
    handler(state);
}

// The watch in the helper program, velmora-pointer-watch: the same reading in a small
// process of its own, which writes only news. On a virtual machine that shadows page
// tables, a wake-up costs in proportion to the memory the process maps: a tick of the
// helper costs less than half of a tick of a thread in the app. Orders and news travel
// as lines on one socket pair, the helper's standard input and output (see its main.cpp).
struct HelperWatch {
    // Null when the program cannot be started.
    static std::unique_ptr<HelperWatch> start(const QString& program, const QString& display) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        QByteArray path = QFile::encodeName(program);
        QByteArray name = display.toLocal8Bit();
        char* argv[] = {path.data(), name.data(), nullptr};
        pid_t pid = -1;
        const int error = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(fds[1]);
        if (error != 0) {
            close(fds[0]);
            return nullptr;
        }
        auto watch = std::make_unique<HelperWatch>();
        watch->pid = pid;
        watch->socket = fds[0];
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        return watch;
    }
    HelperWatch() = default;
    ~HelperWatch() {
        if (notifier) {
            notifier->setEnabled(false);
            notifier.release()->deleteLater(); // it may be the one calling
        }
        if (socket >= 0) close(socket); // the helper's input ends: it ends
        if (pid > 0) {
            kill(pid, SIGTERM);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    HelperWatch(const HelperWatch&) = delete;
    HelperWatch& operator=(const HelperWatch&) = delete;

    // One order line; any thread. False when the helper is gone.
    bool send(const std::string& line) const {
        std::size_t sent = 0;
        while (sent < line.size()) {
            const ssize_t n = ::send(socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) { // only after a flood of orders: wait for room
                pollfd room{socket, POLLOUT, 0};
                if (poll(&room, 1, 1000) <= 0) return false;
                continue;
            }
            if (n <= 0) return false;
            sent += std::size_t(n);
        }
        return true;
    }
    // Main thread: the lines that arrived; false once the helper is gone.
    bool readLines(const std::function<void(std::uint64_t of, RawReading)>& onNews) {
        char chunk[1024];
        for (;;) {
            const ssize_t n = recv(socket, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) return false;
            pending.append(chunk, std::size_t(n));
        }
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            unsigned long long of = 0;
            int valid = 0, x = 0, y = 0, left = 0;
            const bool parsed = std::sscanf(pending.c_str(), "%llu %d %d %d %d", &of, &valid, &x,
                                            &y, &left) == 5;
            pending.erase(0, end + 1);
            if (!parsed) return false; // not the program we know
            onNews(of, RawReading{valid != 0, std::int16_t(x), std::int16_t(y), left != 0});
        }
        return pending.size() < 4096;
    }

    pid_t pid = -1;
    int socket = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::string pending;
};

// Selects XInput 2 raw events of the master devices on the root window (none with 0).
void selectRawEvents(xcb_connection_t* connection, xcb_window_t root, std::uint32_t bits) {
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = bits;
    xcb_input_xi_select_events(connection, root, 1, &mask.head);
    xcb_flush(connection);
}

} // namespace

// --- pointer position and buttons

struct X11Pointer::Private {
    explicit Private(const QString& display)
        : display(display)
        , x(display) {}
    QString display;
    Connection x;
    NativePointConverter toGlobal;
    std::shared_ptr<PointerWatch> watch;
    bool watchUnavailable = false;
    // The helper program's watch, tried first when a program is given; the thread's is
    // the fallback, also when the helper ends.
    QString watchProgram;
    std::unique_ptr<HelperWatch> helper;
    bool helperFailed = false;
    std::uint64_t helperGeneration = 0;
    Pointer::ReadingHandler helperHandler;
    std::chrono::nanoseconds helperPeriod{0};
    bool helperReadAhead = false;
    QObject context; // the helper's notifier calls in through it
    xcb_atom_t pidAtom = XCB_NONE;     // _NET_WM_PID, named on first use
    xcb_atom_t wmStateAtom = XCB_NONE; // WM_STATE, named on first use

    bool watchWithHelper(std::chrono::nanoseconds period, bool readAhead,
                         Pointer::ReadingHandler& onReading);
    bool watchOnThread(std::chrono::nanoseconds period, bool readAhead,
                       Pointer::ReadingHandler onReading);
    void readHelper();
    void helperLost();
    // The question sent ahead by stateSinceLastRead(), its answer not read yet.
    std::optional<xcb_query_pointer_cookie_t> ahead;

    void dropAhead() {
        if (ahead) xcb_discard_reply(x.connection, ahead->sequence);
        ahead.reset();
    }
    std::optional<PointerState> answer(xcb_query_pointer_cookie_t cookie) const {
        return read(XcbReply<xcb_query_pointer_reply_t>(
            xcb_query_pointer_reply(x.connection, cookie, nullptr)));
    }
    // The answer to a question asked a while ago: it waits on the socket, so one read takes
    // it (xcb_query_pointer_reply would first poll the socket).
    std::optional<PointerState> answerAsked(xcb_query_pointer_cookie_t cookie) const {
        void* ready = nullptr;
        if (!xcb_poll_for_reply(x.connection, cookie.sequence, &ready, nullptr))
            return answer(cookie); // not there yet: wait for it
        return read(XcbReply<xcb_query_pointer_reply_t>(
            static_cast<xcb_query_pointer_reply_t*>(ready))); // none on an error
    }
    std::optional<PointerState> read(const XcbReply<xcb_query_pointer_reply_t>& reply) const {
        if (!reply || !reply->same_screen) return std::nullopt;
        PointerState state;
        state.location = toGlobal(QPointF(reply->root_x, reply->root_y));
        state.isLeftButtonDown = (reply->mask & XCB_BUTTON_MASK_1) != 0;
        return state;
    }
};

X11Pointer::X11Pointer(const QString& display, NativePointConverter toGlobal,
                       const QString& watchProgram)
    : d(std::make_unique<Private>(display)) {
    d->toGlobal = toGlobal ? std::move(toGlobal) : NativePointConverter(&X11Pointer::qtGlobal);
    d->watchProgram = watchProgram;
}

X11Pointer::~X11Pointer() {
    d->helper.reset();
    if (d->watch) {
        d->watch->order({.quit = true});
        d->watch->thread.join();
    }
    if (d->x.usable()) d->dropAhead();
}

bool X11Pointer::isConnected() const {
    return d->x.usable();
}

Point X11Pointer::qtGlobal(QPointF rootPixel) {
    const QPointF logical =
        X11WindowList::toLogical(QRectF(rootPixel, QSizeF(1, 1)), X11WindowList::qtScreens())
            .topLeft();
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect frame = primary ? primary->geometry() : QRect();
    return Point{logical.x() - frame.x(), frame.y() + frame.height() - logical.y() - 1};
}

std::optional<PointerState> X11Pointer::state() const {
    if (!d->x.usable()) return std::nullopt;
    d->dropAhead(); // this read is newer
    return d->answer(xcb_query_pointer(d->x.connection, d->x.root));
}

std::optional<PointerState> X11Pointer::stateSinceLastRead() const {
    if (!d->x.usable()) return std::nullopt;
    // The answer to the previous call's question arrived long ago: reading it does not
    // wait. Without one (the first slow read, or a state() in between) ask and wait once.
    std::optional<PointerState> result =
        d->ahead ? d->answerAsked(*d->ahead) : d->answer(xcb_query_pointer(d->x.connection, d->x.root));
    d->ahead.reset();
    d->ahead = xcb_query_pointer(d->x.connection, d->x.root);
    xcb_flush(d->x.connection);
    return result;
}

// From the root down, each window the pointer is in as the server finds it (its sprite
// window: mapped, stacked above the others there, taking input at that point) until one of
// the process's own; the chain is a few windows deep (a window manager's frame, the
// client, or a panel and the icon docked in it). A window manager's frame belongs to the
// client inside it, wherever the pointer is on it: over its title bar or border the walk
// ends in the frame's own windows, which name no process.
std::optional<WindowUnderPointer> X11Pointer::windowUnderPointer() const {
    if (!d->x.usable()) return std::nullopt;
    if (d->pidAtom == XCB_NONE) d->pidAtom = d->x.atom("_NET_WM_PID");
    if (d->wmStateAtom == XCB_NONE) d->wmStateAtom = d->x.atom("WM_STATE");
    const auto own = std::uint32_t(getpid());
    WindowUnderPointer under;
    auto reached = [&](xcb_window_t window) {
        const std::optional<std::uint32_t> process =
            windowProcess(d->x.connection, window, d->pidAtom);
        if (process == own) {
            under.ownWindow = window;
            return true;
        }
        if (process && std::find(under.processes.begin(), under.processes.end(), *process) ==
                           under.processes.end())
            under.processes.push_back(*process);
        return false;
    };
    xcb_window_t window = d->x.root;
    for (int depth = 0; depth < 64; ++depth) {
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(
            d->x.connection, xcb_query_pointer(d->x.connection, window), &error));
        std::free(error);
        if (!reply) {
            if (window == d->x.root) return std::nullopt;
            return WindowUnderPointer{}; // the window went meanwhile: none of ours
        }
        if (!reply->same_screen) return WindowUnderPointer{};
        if (reply->child == XCB_NONE) break;
        window = reply->child;
        if (reached(window)) return under;
        if (depth == 0) {
            const xcb_window_t client = clientWindow(d->x.connection, window, d->wmStateAtom);
            if (client != XCB_NONE && client != window && reached(client)) return under;
        }
    }
    return under;
}

bool X11Pointer::watch(std::chrono::nanoseconds period, bool readAhead, ReadingHandler onReading) {
    if (period <= std::chrono::nanoseconds(0) || !onReading) return false;
    if (d->watchWithHelper(period, readAhead, onReading)) return true;
    return d->watchOnThread(period, readAhead, std::move(onReading));
}

bool X11Pointer::Private::watchWithHelper(std::chrono::nanoseconds period, bool readAhead,
                                          Pointer::ReadingHandler& onReading) {
    if (watchProgram.isEmpty() || helperFailed) return false;
    if (!helper) {
        helper = HelperWatch::start(watchProgram, display);
        if (!helper) {
            helperFailed = true;
            qCInfo(lcNotch) << "The pointer watch program" << watchProgram
                            << "cannot be started: the pointer is watched from a thread";
            return false;
        }
        helper->notifier = std::make_unique<QSocketNotifier>(helper->socket, QSocketNotifier::Read);
        QObject::connect(helper->notifier.get(), &QSocketNotifier::activated, &context,
                         [this] { readHelper(); });
    }
    helperHandler = std::move(onReading);
    helperPeriod = period;
    helperReadAhead = readAhead;
    char order[96];
    std::snprintf(order, sizeof order, "watch %llu %lld %d\n",
                  static_cast<unsigned long long>(++helperGeneration),
                  static_cast<long long>(period.count()), readAhead ? 1 : 0);
    if (!helper->send(order)) helperLost(); // the watch goes on on the thread
    return true;
}

void X11Pointer::Private::readHelper() {
    if (!helper) return;
    std::vector<std::pair<std::uint64_t, RawReading>> news;
    const bool alive = helper->readLines(
        [&](std::uint64_t of, RawReading reading) { news.emplace_back(of, reading); });
    for (const auto& [of, reading] : news) {
        if (of != helperGeneration || !helperHandler) continue; // stopped or replaced
        std::optional<PointerState> state;
        if (reading.valid)
            state = PointerState{toGlobal(QPointF(reading.x, reading.y)), reading.left};
        const Pointer::ReadingHandler handler = helperHandler; // it may start another watch
        handler(state);
    }
    if (!alive && helper) helperLost();
}

// The helper ended (killed, or it could not reach the display): the watch in progress
// goes on on the thread, and so do the later ones.
void X11Pointer::Private::helperLost() {
    qCWarning(lcNotch) << "The pointer watch program ended: the pointer is watched from a thread";
    helperFailed = true;
    helper.reset();
    if (Pointer::ReadingHandler handler = std::exchange(helperHandler, nullptr))
        if (!watchOnThread(helperPeriod, helperReadAhead, std::move(handler)))
            qCWarning(lcNotch) << "The pointer cannot be watched from a thread either";
}

bool X11Pointer::Private::watchOnThread(std::chrono::nanoseconds period, bool readAhead,
                                        Pointer::ReadingHandler onReading) {
    if (!watch) {
        if (watchUnavailable) return false; // tried once: the caller polls
        auto made = std::make_shared<PointerWatch>(display);
        if (!made->usable()) {
            watchUnavailable = true;
            return false;
        }
        made->toGlobal = toGlobal;
        made->thread = std::thread(
            [raw = made.get(), self = std::weak_ptr<PointerWatch>(made)] { raw->run(self); });
        watch = std::move(made);
    }
    watch->onReading = std::move(onReading);
    watch->order({.watching = true,
                  .period = period,
                  .readAhead = readAhead,
                  .generation = ++watch->generation});
    return true;
}

void X11Pointer::stopWatching() {
    if (d->helper) {
        if (!d->helperHandler) return;
        d->helperHandler = nullptr;
        char order[48];
        std::snprintf(order, sizeof order, "stop %llu\n",
                      static_cast<unsigned long long>(++d->helperGeneration));
        if (!d->helper->send(order)) d->helperLost();
        return;
    }
    if (!d->watch || !d->watch->onReading) return;
    PointerWatch& watch = *d->watch;
    watch.onReading = nullptr;
    watch.order({.generation = ++watch.generation});
}

void X11Pointer::deliverNextReading() {
    if (d->helper) {
        if (d->helperHandler && !d->helper->send("next\n")) d->helperLost();
        return;
    }
    if (d->watch) d->watch->deliverNext.store(true, std::memory_order_release);
}

// --- presses and moves anywhere

struct X11PointerEvents::Private {
    explicit Private(const QString& display)
        : x(display) {}
    Connection x;
    std::uint8_t opcode = 0;
    bool hasXInput = false;
    bool motion = false;
    std::unique_ptr<QSocketNotifier> notifier;
};

X11PointerEvents::X11PointerEvents(const QString& display)
    : d(std::make_unique<Private>(display)) {
    if (!d->x.usable()) return;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(d->x.connection, &xcb_input_id);
    if (!extension || !extension->present) return;
    d->opcode = extension->major_opcode;
    // Raw events reach root-window listeners even during another client's grab from 2.1.
    XcbReply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
        d->x.connection, xcb_input_xi_query_version(d->x.connection, 2, 2), nullptr));
    if (!version || version->major_version < 2) return;
    d->hasXInput = true;
    select();
    d->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->x.connection),
                                                    QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &X11PointerEvents::readEvents);
}

X11PointerEvents::~X11PointerEvents() = default;

bool X11PointerEvents::isConnected() const {
    return d->hasXInput && d->x.usable();
}

bool X11PointerEvents::reportsMotion() const {
    return d->motion && isConnected();
}

void X11PointerEvents::setReportsMotion(bool on) {
    if (on == d->motion) return;
    d->motion = on;
    if (isConnected()) select();
}

void X11PointerEvents::select() {
    std::uint32_t bits = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    if (d->motion) bits |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    selectRawEvents(d->x.connection, d->x.root, bits);
    // Events the server sent while the request was under way may wait in xcb's queue.
    QMetaObject::invokeMethod(this, &X11PointerEvents::readEvents, Qt::QueuedConnection);
}

void X11PointerEvents::readEvents() {
    if (!d->x.usable()) return;
    bool moved = false;
    struct Click {
        bool isPress;
        bool isLeft;
    };
    std::vector<Click> clicks; // in the order the server sent them
    while (xcb_generic_event_t* event = xcb_poll_for_event(d->x.connection)) {
        XcbReply<xcb_generic_event_t> owned(event);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
        const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (generic->extension != d->opcode) continue;
        if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
            generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
            // The release's event has the press's layout.
            const auto* button = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
            // Buttons 1 and 3; the wheel (4 to 7) and the others are no clicks.
            if (button->detail == 1 || button->detail == 3)
                clicks.push_back(
                    {generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS, button->detail == 1});
        } else if (generic->event_type == XCB_INPUT_RAW_MOTION) {
            moved = true;
        }
    }
    // A burst of moves polls once.
    if (moved && d->motion && onMotion) onMotion();
    for (const Click& click : clicks) {
        const auto& handler = click.isPress ? onButtonDown : onButtonUp;
        if (handler) handler(click.isLeft);
    }
}

// --- drags

struct X11DragPasteboard::Private {
    explicit Private(const QString& display)
        : x(display) {}
    Connection x;
    bool hasXFixes = false;
    std::uint8_t firstEvent = 0;
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t typeList = XCB_ATOM_NONE;
    xcb_atom_t fileList = XCB_ATOM_NONE;
    xcb_atom_t answer = XCB_ATOM_NONE; // where the drag source writes what it was asked for
    xcb_atom_t aware = XCB_ATOM_NONE;
    xcb_atom_t enter = XCB_ATOM_NONE;
    xcb_atom_t position = XCB_ATOM_NONE;
    xcb_atom_t status = XCB_ATOM_NONE;
    xcb_atom_t drop = XCB_ATOM_NONE;
    xcb_atom_t finished = XCB_ATOM_NONE;
    int count = 0;
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME; // the drag's, as its source gave it
    xcb_window_t dragOwner = XCB_NONE;             // the window that owns the drag's data
    // The question to the drag source whether it offers a file list: the window it answers
    // to, the drag it was asked of, and the answer for that drag (none until it comes).
    xcb_window_t requestor = XCB_NONE;
    int askedOf = -1;
    std::optional<bool> offersFileList;
    // A source may answer only a question stamped with the time of the pointer move that
    // brought its last message to a drop target (Qt's does; until the first such message,
    // the drag's own time, and its own window is such a target): a time the app does not
    // see. So a refusal stands for "no files" at once, and while the drag goes on the
    // source is asked again, one question at a time: without a time, then with the times
    // of the drag's pointer moves (recalled from the server's record of the pointer's last
    // moves when the drag is heard of, then read from XInput until the drop), the newest (the
    // pointer over a drop target now) by turns with each earlier one from the first on (the
    // last move over the source's window, where the drag went over bare desktop since).
    bool questionOut = false;
    xcb_timestamp_t askedTime = XCB_CURRENT_TIME;
    int questions = 0;
    static constexpr int maxQuestions = 400;
    std::uint8_t inputOpcode = 0;
    bool followsMotion = false;
    std::uint8_t leftButton = 1; // the physical one (raw events name those), read per drag
    std::vector<xcb_timestamp_t> motions; // this drag's, oldest first
    std::size_t nextEarlier = 0;          // the next of them to ask with
    xcb_timestamp_t askedNewest = XCB_CURRENT_TIME;
    // The windows that catch a drag's offer (made as needed), the root-window areas they
    // cover while mapped, and what the source of drag `enteredOf` named in XdndEnter.
    std::vector<xcb_window_t> catchers;
    std::vector<QRect> catching;
    int enteredOf = -1;
    QStringList enteredTypes;
    // The id range of the app's own connection to the display, where Qt has one: windows
    // in it are the app's own.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ownIds; // base, mask
    std::map<xcb_atom_t, QString> names;
    std::unique_ptr<QSocketNotifier> notifier;
    QObject context; // for the calls posted to the main thread
    bool readPosted = false;

    QString name(xcb_atom_t atom) {
        auto known = names.find(atom);
        if (known != names.end()) return known->second;
        XcbReply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(x.connection, xcb_get_atom_name(x.connection, atom), nullptr));
        QString text;
        if (reply)
            text = QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                       xcb_get_atom_name_name_length(reply.get()));
        names[atom] = text;
        return text;
    }
    // The source's XdndTypeList; none when it has none.
    std::optional<QStringList> listedTypes(xcb_window_t source) {
        xcb_connection_t* c = x.connection;
        XcbReply<xcb_get_property_reply_t> list(xcb_get_property_reply(
            c, xcb_get_property(c, 0, source, typeList, XCB_ATOM_ATOM, 0, 256), nullptr));
        if (!list || list->format != 32 || list->type != XCB_ATOM_ATOM) return std::nullopt;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
        const int n = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_atom_t));
        QStringList types;
        for (int i = 0; i < n; ++i)
            types << name(atoms[i]);
        return types;
    }
    // Takes in what the server sent since the last look: drags that began, the drag
    // source's answer and its messages to the catchers. True when a drag began or its
    // offer became known.
    bool readEvents() {
        bool news = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.connection)) {
            XcbReply<xcb_generic_event_t> owned(event);
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == firstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
                dragOwner = notify->owner;
                if (notify->owner == XCB_NONE) continue;
                ++count;
                ownedSince = notify->selection_timestamp;
                motions.clear();
                nextEarlier = 0;
                askedNewest = XCB_CURRENT_TIME;
                // Asked at once: the sooner, the likelier the drag's own time is still the
                // one its source answers to.
                const bool others = !isOwn(notify->owner);
                followMotion(others);
                if (others) {
                    recallMotions();
                    startAsking();
                }
                news = true;
            } else if (type == XCB_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                if (notify->requestor != requestor || notify->selection != selection) continue;
                if (notify->property != XCB_NONE) xcb_delete_property(x.connection, requestor, answer);
                // An answer to an earlier question (of this drag or one before) says nothing.
                if (!questionOut || askedOf != count || notify->time != askedTime) continue;
                questionOut = false;
                const bool offered = notify->property != XCB_NONE;
                if (!offersFileList || (offered && !*offersFileList)) {
                    offersFileList = offered;
                    news = true;
                }
                if (offered)
                    followMotion(false);
                else
                    askAgain();
            } else if (type == XCB_CLIENT_MESSAGE) {
                news = dragMessage(*reinterpret_cast<xcb_client_message_event_t*>(event)) || news;
            } else if (type == XCB_GE_GENERIC) {
                const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
                if (generic->extension != inputOpcode) continue;
                if (generic->event_type == XCB_INPUT_RAW_MOTION) {
                    if (!followsMotion) continue;
                    const xcb_timestamp_t time =
                        reinterpret_cast<xcb_input_raw_motion_event_t*>(event)->time;
                    // Moves already recalled from the server's record come again here.
                    if (motions.size() < 4096 &&
                        (motions.empty() || std::int32_t(time - motions.back()) > 0))
                        motions.push_back(time);
                    askAgain();
                } else if (generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE &&
                           reinterpret_cast<xcb_input_raw_button_release_event_t*>(event)->detail == leftButton) {
                    followMotion(false); // the drag is dropped
                }
            }
        }
        return news;
    }
    // A drag source's message to a catcher. True when it names the offer.
    bool dragMessage(const xcb_client_message_event_t& message) {
        if (message.format != 32 ||
            std::find(catchers.begin(), catchers.end(), message.window) == catchers.end())
            return false;
        const xcb_window_t source = message.data.data32[0];
        if (message.type == enter) {
            QStringList types;
            if (message.data.data32[1] & 1) { // more than three: in the list
                types = listedTypes(source).value_or(QStringList{});
            } else {
                for (int i = 2; i < 5; ++i)
                    if (message.data.data32[i] != XCB_ATOM_NONE) types << name(message.data.data32[i]);
            }
            enteredOf = count;
            enteredTypes = types;
            // Known now: the next move finds the window below, or the notch once it opens.
            setCatchers({});
            return true;
        }
        // The drop is refused everywhere, and a move anywhere over the catcher is news.
        xcb_client_message_event_t reply{};
        reply.response_type = XCB_CLIENT_MESSAGE;
        reply.format = 32;
        reply.window = source;
        reply.data.data32[0] = message.window;
        if (message.type == position) {
            reply.type = status;
        } else if (message.type == drop) {
            reply.type = finished;
        } else {
            return false;
        }
        xcb_send_event(x.connection, 0, source, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&reply));
        if (message.type == drop) setCatchers({}); // the drag is over
        xcb_flush(x.connection);
        return false;
    }
    // Maps a catcher over each area (root-window pixels), above every other window, and
    // unmaps the others.
    void setCatchers(const std::vector<QRect>& areas) {
        if (areas == catching) return;
        catching = areas;
        xcb_connection_t* c = x.connection;
        for (std::size_t i = 0; i < areas.size(); ++i) {
            if (i == catchers.size()) {
                const xcb_window_t window = xcb_generate_id(c);
                const std::uint32_t overrideRedirect = 1;
                xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root, 0, 0, 1, 1, 0,
                                  XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                  XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
                const std::uint32_t version = 5;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, aware, XCB_ATOM_ATOM, 32,
                                    1, &version);
                catchers.push_back(window);
            }
            const QRect& area = areas[i];
            const std::uint32_t values[] = {std::uint32_t(area.x()), std::uint32_t(area.y()),
                                            std::uint32_t(std::max(1, area.width())),
                                            std::uint32_t(std::max(1, area.height())),
                                            XCB_STACK_MODE_ABOVE};
            xcb_configure_window(c, catchers[i],
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                                     XCB_CONFIG_WINDOW_STACK_MODE,
                                 values);
            xcb_map_window(c, catchers[i]);
        }
        for (std::size_t i = areas.size(); i < catchers.size(); ++i)
            xcb_unmap_window(c, catchers[i]);
        xcb_flush(c);
    }
    bool isOwn(xcb_window_t window) const {
        return ownIds && (window & ~ownIds->second) == ownIds->first;
    }
    // What the drag source offers, where it leaves out the list of its types: XDND lists
    // three types or fewer only in its messages to the window under the pointer, so the
    // source is asked whether it gives a file list (a file promise cannot be asked for:
    // asking for it makes the source write the file). None until it answers.
    std::optional<QStringList> askedTypes(xcb_window_t owner) {
        if (askedOf != count) {
            // The app's own drag (out of the shelf) brings no files in.
            if (isOwn(owner)) return std::nullopt;
            startAsking();
        }
        if (!offersFileList) return std::nullopt;
        return *offersFileList ? QStringList{QString::fromLatin1(fileListType)} : QStringList{};
    }
    void startAsking() {
        askedOf = count;
        offersFileList.reset();
        questions = 0;
        ask(ownedSince);
    }
    // After a refusal, the next question, if there is one to ask.
    void askAgain() {
        if (questionOut || askedOf != count || offersFileList != false || questions >= maxQuestions)
            return;
        if (inputOpcode != 0 && !followsMotion) return; // dropped
        if (questions == 1) return ask(XCB_CURRENT_TIME);
        const bool newest = !motions.empty() && motions.back() != askedNewest;
        if (newest && (questions % 2 == 0 || nextEarlier >= motions.size()))
            return ask(askedNewest = motions.back());
        while (nextEarlier < motions.size() &&
               (motions[nextEarlier] == askedNewest || motions[nextEarlier] == ownedSince))
            ++nextEarlier;
        if (nextEarlier < motions.size()) return ask(motions[nextEarlier++]);
        if (newest) ask(askedNewest = motions.back());
    }
    // The drag's moves before the app heard of it (a busy app hears late, and the move
    // over the source's window may be among them), from the record of the pointer's last
    // moves the server keeps, where it keeps one.
    void recallMotions() {
        if (ownedSince == XCB_CURRENT_TIME) return;
        XcbReply<xcb_get_motion_events_reply_t> history(xcb_get_motion_events_reply(
            x.connection, xcb_get_motion_events(x.connection, x.root, ownedSince, XCB_CURRENT_TIME),
            nullptr));
        if (!history) return;
        const xcb_timecoord_t* moves = xcb_get_motion_events_events(history.get());
        const int n = xcb_get_motion_events_events_length(history.get());
        for (int i = 0; i < n && motions.size() < 4096; ++i)
            if (motions.empty() || std::int32_t(moves[i].time - motions.back()) > 0)
                motions.push_back(moves[i].time);
    }
    void followMotion(bool on) {
        if (on == followsMotion || inputOpcode == 0) return;
        followsMotion = on;
        if (on) {
            // A left-handed desktop swaps the buttons: the left one is then another.
            leftButton = 1;
            XcbReply<xcb_get_pointer_mapping_reply_t> map(xcb_get_pointer_mapping_reply(
                x.connection, xcb_get_pointer_mapping(x.connection), nullptr));
            if (map) {
                const std::uint8_t* buttons = xcb_get_pointer_mapping_map(map.get());
                for (int i = 0; i < map->map_len; ++i)
                    if (buttons[i] == 1) {
                        leftButton = std::uint8_t(i + 1);
                        break;
                    }
            }
        }
        selectRawEvents(x.connection, x.root,
                        on ? XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE : 0);
    }
    void ask(xcb_timestamp_t time) {
        if (requestor == XCB_NONE) {
            requestor = xcb_generate_id(x.connection);
            xcb_create_window(x.connection, XCB_COPY_FROM_PARENT, requestor, x.root, -1, -1, 1, 1,
                              0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        questionOut = true;
        askedTime = time;
        ++questions;
        xcb_convert_selection(x.connection, requestor, selection, fileList, answer, time);
        xcb_flush(x.connection);
    }
};

X11DragPasteboard::X11DragPasteboard(const QString& display)
    : d(std::make_unique<Private>(display)) {
    if (!d->x.usable()) return;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(d->x.connection, &xcb_xfixes_id);
    if (!extension || !extension->present) return;
    XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        d->x.connection, xcb_xfixes_query_version(d->x.connection, 5, 0), nullptr));
    if (!version) return;
    d->firstEvent = extension->first_event;
    d->selection = d->x.atom("XdndSelection");
    d->typeList = d->x.atom("XdndTypeList");
    d->fileList = d->x.atom(fileListType);
    d->answer = d->x.atom("_VELMORA_DRAG_OFFER");
    d->aware = d->x.atom("XdndAware");
    d->enter = d->x.atom("XdndEnter");
    d->position = d->x.atom("XdndPosition");
    d->status = d->x.atom("XdndStatus");
    d->drop = d->x.atom("XdndDrop");
    d->finished = d->x.atom("XdndFinished");
    xcb_xfixes_select_selection_input(d->x.connection, d->x.root, d->selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    // Waited for: the server may take another client's request sent a moment later first,
    // and a drag begun once the pasteboard exists is counted.
    XcbReply<xcb_get_input_focus_reply_t> synced(xcb_get_input_focus_reply(
        d->x.connection, xcb_get_input_focus(d->x.connection), nullptr));
    d->hasXFixes = true;
    // XInput, for the time of the pointer's moves while a refused drag goes on.
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(d->x.connection, &xcb_input_id);
    if (input && input->present) {
        XcbReply<xcb_input_xi_query_version_reply_t> inputVersion(xcb_input_xi_query_version_reply(
            d->x.connection, xcb_input_xi_query_version(d->x.connection, 2, 2), nullptr));
        if (inputVersion && inputVersion->major_version >= 2) d->inputOpcode = input->major_opcode;
    }
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        const xcb_setup_t* setup = xcb_get_setup(x11->connection());
        d->ownIds = std::pair{setup->resource_id_base, setup->resource_id_mask};
    }
    // Only a drag's beginning, its moves until the release and its source's messages
    // arrive here: nothing at rest.
    d->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->x.connection),
                                                    QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, &d->context,
                     [this] { readNews(); });
}

X11DragPasteboard::~X11DragPasteboard() {
    if (!d->x.usable()) return;
    if (d->requestor != XCB_NONE) xcb_destroy_window(d->x.connection, d->requestor);
    for (xcb_window_t catcher : d->catchers)
        xcb_destroy_window(d->x.connection, catcher);
    xcb_flush(d->x.connection);
}

bool X11DragPasteboard::isConnected() const {
    return d->hasXFixes && d->x.usable();
}

void X11DragPasteboard::readNews() const {
    if (isConnected() && d->readEvents() && onDragChange) onDragChange();
}

int X11DragPasteboard::changeCount() const {
    if (isConnected()) d->readEvents();
    return d->count;
}

std::optional<QStringList> X11DragPasteboard::types() const {
    if (!isConnected()) return std::nullopt;
    d->readEvents();
    xcb_connection_t* c = d->x.connection;
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, d->selection), nullptr));
    std::optional<QStringList> result;
    if (owner && owner->owner != XCB_NONE) {
        if (std::optional<QStringList> listed = d->listedTypes(owner->owner))
            result = std::move(listed);
        else if (d->enteredOf == d->count)
            result = d->enteredTypes;
        else
            result = d->askedTypes(owner->owner);
    }
    // Waiting for the replies may have taken events off the socket into xcb's queue,
    // where the notifier does not see them.
    if (!d->readPosted) {
        d->readPosted = true;
        QMetaObject::invokeMethod(
            &d->context,
            [this] {
                d->readPosted = false;
                readNews();
            },
            Qt::QueuedConnection);
    }
    return result;
}

void X11DragPasteboard::catchOffer(const std::vector<QRect>& areas) {
    if (!isConnected()) return;
    std::vector<QRect> native;
    const bool unknown = d->dragOwner != XCB_NONE && !d->isOwn(d->dragOwner) && d->enteredOf != d->count;
    if (unknown && !areas.empty()) {
        const std::vector<X11WindowList::LogicalScreen> screens = X11WindowList::qtScreens();
        for (const QRect& area : areas)
            native.push_back(X11WindowList::toNative(QRectF(area), screens).toAlignedRect());
    }
    d->setCatchers(native);
}

} // namespace velmora
