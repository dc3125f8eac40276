// The coding agents' hook path: cleaning a prompt to one line, the store's work per event
// with many sessions, and the hook round trip against a bare epoll server.
#include "agents/AgentEvent.h"
#include "agents/AgentListener.h"
#include "agents/AgentMonitor.h"
#include "agents/HookMessage.h"
#include "core/Scheduler.h"
#include "activity/ActivityCenter.h"
#include "support/ManualScheduler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonValue>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velmora;

namespace {

// Prose of `size` bytes in lines of about 70 characters, as a pasted prompt looks.
QString prose(qsizetype size) {
    static const QString words[] = {"the",   "parser", "fails",  "when", "a",    "line",
                                    "holds", "only",   "spaces", "and",  "tabs", "again"};
    QString text;
    text.reserve(size);
    qsizetype column = 0;
    for (std::size_t i = 0; text.size() < size; ++i) {
        // 7 shares no factor with the 12 words, so the steps visit all of them (the, only, fails,
        // and, ...) before repeating. One cycle with its spaces is 62 characters.
        const QString& word = words[(i * 7) % std::size(words)];
        text += word;
        column += word.size() + 1;
        // The break comes after the word that passes the limit. The first line holds one cycle
        // (62), "the " (66) and "only" (71 with its separator), so it ends there and a text of 62
        // characters has no line break.
        if (column > 70) {
            text += QLatin1Char('\n');
            column = 0;
        } else {
            text += QLatin1Char(' ');
        }
    }
    // The last word usually overshoots, so the text is cut to the exact size, possibly inside a
    // word.
    text.truncate(size);
    return text;
}

void promptLine(benchmark::State& state) {
    // The prompt is built once outside the loop, so only the cleaning is timed.
    const QJsonValue prompt(prose(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AgentEvent::line(prompt));
}
BENCHMARK(promptLine)->Arg(62)->Arg(8 << 10)->Arg(64 << 10)->Arg(1 << 20);

// One Notification for a session among `range(0)` recent ones.
void eventAmongManySessions(benchmark::State& state) {
    test::ManualTime time;
    ActivityCenter activities(time.scheduler);
    AgentMonitor monitor(activities, time.scheduler, time.clock, QString());
    AgentEvent event;
    event.kind = AgentEvent::NeedsInput{std::nullopt, true};
    // Fills the monitor with sessions "0" to N-1 before timing starts. The loop below then repeats
    // an event for session "0", which is already known, so the two registered counts show how the
    // cost grows with the number of sessions.
    for (qint64 i = 0; i < state.range(0); ++i) {
        event.session = QString::number(i);
        monitor.handle(event, time.clock.now(), {});
    }
    event.session = QStringLiteral("0");
    for (auto _ : state) {
        // Time moves on between events, so no two carry the same timestamp; this step is inside
        // the timed loop.
        time.advance(0.001);
        monitor.handle(event, time.clock.now(), {});
    }
}
BENCHMARK(eventAmongManySessions)->Arg(100)->Arg(30000);

// MARK: - Hook round trip

// A hook message of exactly `size` bytes: a prompt of prose, JSON-escaped.
QByteArray hookMessage(qsizetype size) {
    QByteArray message =
        R"(claude
{"hook_event_name": "UserPromptSubmit", "session_id": "bench", "cwd": "/home/a/src/app", "prompt": ")";
    const QByteArray end = "\"}\n";
    QByteArray text = prose(size).toUtf8().replace("\n", "\\n");
    // Escaping makes the text longer than asked, so it is cut to what the frame leaves. For 200
    // bytes, the opening takes 107 and the end 3, which leaves 90 for the prompt. A size below 110
    // leaves no prompt, and the message is then longer than asked.
    text.truncate(std::max<qsizetype>(0, size - message.size() - end.size()));
    // The cut can fall between the backslash and the n of an escaped line break. A backslash left
    // at the end would escape the closing quote and break the JSON, so a letter of the same length
    // replaces it.
    if (text.endsWith('\\')) text.back() = 'x';
    message += text + end;
    // Padding goes between the closing quote and the brace, where JSON ignores spaces.
    while (message.size() < size)
        message.insert(message.size() - 2, ' ');
    return message;
}

// Framing a whole message and reading its event's fields.
void hookMessageRead(benchmark::State& state) {
    const QByteArray message = hookMessage(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(HookMessage::read(message));
    state.SetBytesProcessed(state.iterations() * message.size());
}
BENCHMARK(hookMessageRead)->Arg(200)->Arg(64 << 10)->Arg(1 << 20);

// Both servers send these bytes and the client compares against them, so a round trip counts as
// answered only when the whole reply arrived.
const QByteArray replyBytes = R"({"decision": "block", "reason": "Next, run the tests."})";

// The client: on its own thread, each round trip (connect, message, reply, close) timed
// from the first system call to the last.
class Client {
public:
    // The thread starts at once but sleeps until begin(), so onFinished can still be set before
    // the first round trip.
    Client(QByteArray address, QByteArray message)
        : m_address(std::move(address))
        , m_message(std::move(message))
        , m_thread([this] { run(); }) {}
    ~Client() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        // The thread checks for quitting before pending work, so a round trip not yet started is
        // dropped, while one under way ends before the join returns.
        m_wake.notify_all();
        m_thread.join();
    }

    // Starts one round trip; `finished` tells when it is over.
    void begin() {
        // The finished flag is cleared under the same lock that sets the pending one, so a wait
        // after begin() cannot see the end of the previous round trip. Call it only when the last
        // one is over.
        std::lock_guard lock(m_mutex);
        m_pending = true;
        m_finished = false;
        m_wake.notify_all();
    }
    bool finished() const { return m_finished.load(); }
    void waitUntilFinished() {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_finished.load(); });
    }
    // Valid once finished() is true: this value and the answered flag are plain fields, written
    // before the atomic flag is set.
    double seconds() const { return m_seconds; }
    bool answered() const { return m_answered; }

    // Called on the client's thread after each round trip (outside the timing).
    std::function<void()> onFinished;

private:
    void run() {
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_pending || m_quit; });
                if (m_quit) return;
                m_pending = false;
            }
            const auto start = std::chrono::steady_clock::now();
            const QByteArray received = roundTrip();
            const auto end = std::chrono::steady_clock::now();
            m_seconds = std::chrono::duration<double>(end - start).count();
            m_answered = received == replyBytes;
            {
                // The flag is atomic, yet it is set under the lock: otherwise it could change
                // between a waiter's check and its sleep, and the wake would be missed.
                std::lock_guard lock(m_mutex);
                m_finished = true;
            }
            m_wake.notify_all();
            if (onFinished) onFinished();
        }
    }

    QByteArray roundTrip() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address must be shorter than sun_path; the zeroed structure supplies the terminating
        // null.
        std::memcpy(address.sun_path, m_address.constData(), std::size_t(m_address.size()));
        QByteArray received;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // A send may take only part of a large message, so it repeats from the first unsent
            // byte. MSG_NOSIGNAL turns a closed peer into an error instead of a signal that ends
            // the process.
            for (qsizetype done = 0; done < m_message.size();) {
                const ssize_t n = ::send(fd, m_message.constData() + done,
                                         std::size_t(m_message.size() - done), MSG_NOSIGNAL);
                if (n <= 0) break;
                done += n;
            }
            char buffer[4096];
            // Reads until the server closes, so the timing includes that close. The client never
            // shuts down its sending side; the server must recognise the end of the message
            // itself.
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                received.append(buffer, n);
        }
        ::close(fd);
        return received;
    }

    const QByteArray m_address;
    const QByteArray m_message;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_quit = false;
    std::atomic<bool> m_finished{false};
    double m_seconds = 0;
    bool m_answered = false;
    // Declared last because members are initialised in this order: the thread uses the mutex,
    // condition and flags as soon as it starts.
    std::thread m_thread;
};

// The least a server can do: epoll on its own thread, read until the message's known
// length has arrived, write the answer, close.
class BareServer {
public:
    BareServer(const QByteArray& address, qsizetype messageSize)
        : m_messageSize(messageSize) {
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, address.constData(), std::size_t(address.size()));
        ::unlink(address.constData());
        ::bind(m_listen, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        // Tags tell the descriptors apart in the loop: -1 for the listening socket, -2 for the
        // stop signal, 0 for a connection. Listening begins before the constructor returns, so a
        // client can connect straight away.
        add(m_listen, -1);
        add(m_stop, -2);
        m_thread = std::thread([this] { run(); });
    }
    ~BareServer() {
        // An eventfd takes writes of eight bytes; a count above zero makes it readable, which
        // wakes the loop. The join comes before the closes because the thread still uses these
        // descriptors.
        const quint64 one = 1;
        (void)!::write(m_stop, &one, sizeof one);
        m_thread.join();
        ::close(m_epoll);
        ::close(m_stop);
        ::close(m_listen);
    }

private:
    void add(int fd, int tag) {
        epoll_event event{};
        event.events = EPOLLIN;
        // The descriptor fills the low 32 bits and the tag the high 32. Tag -2 is stored as
        // 0xFFFFFFFE and turns back into -2 when the loop casts the high half to int.
        event.data.u64 = quint64(quint32(fd)) | (quint64(quint32(tag)) << 32);
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }

    void run() {
        // Sized by the listener's constant, so changing that constant also moves this baseline.
        std::vector<char> buffer(std::size_t(AgentListener::readSize));
        std::map<int, qsizetype> received;
        epoll_event events[16];
        for (;;) {
            const int n = ::epoll_wait(m_epoll, events, 16, -1);
            // An interrupted wait returns -1, so this loop is skipped and the wait repeats.
            for (int i = 0; i < n; ++i) {
                const int fd = int(events[i].data.u64 & 0xffffffff);
                const int tag = int(events[i].data.u64 >> 32);
                if (tag == -2) return;
                if (tag == -1) {
                    // Takes every waiting connection; the listening socket is non-blocking, so
                    // accept4 fails once none is left.
                    for (int c; (c = ::accept4(m_listen, nullptr, nullptr,
                                               SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                        received[c] = 0;
                        add(c, 0);
                    }
                    continue;
                }
                bool ended = false;
                for (;;) {
                    const ssize_t r = ::recv(fd, buffer.data(), buffer.size(), 0);
                    if (r > 0) {
                        received[fd] += r;
                        continue;
                    }
                    // EAGAIN means the bytes so far are read and more may come; the count stays in
                    // the map for the next wake. An interrupted read also waits for the next wake,
                    // which comes because epoll is level-triggered here.
                    ended = r == 0 || (errno != EAGAIN && errno != EINTR);
                    break;
                }
                if (received[fd] >= m_messageSize)
                    (void)!::send(fd, replyBytes.constData(), std::size_t(replyBytes.size()),
                                  MSG_NOSIGNAL);
                // A peer that ends early is closed without a reply. The entry goes before the
                // close, since the number may be reused by a later connection.
                if (ended || received[fd] >= m_messageSize) {
                    received.erase(fd);
                    ::close(fd); // also leaves the epoll set
                }
            }
        }
    }

    qsizetype m_messageSize;
    int m_listen = -1;
    int m_stop = -1;
    int m_epoll = -1;
    std::thread m_thread;
};

void reportRoundTrips(benchmark::State& state, qsizetype size, int failures) {
    state.SetBytesProcessed(state.iterations() * size);
    // Reported after the loop, so one failed round trip marks the whole run as an error instead of
    // passing off its time as a result.
    if (failures) state.SkipWithError("a round trip was not answered");
}

void hookRoundTripBareEpoll(benchmark::State& state) {
    QTemporaryDir folder;
    const QByteArray address = QFile::encodeName(folder.filePath("bare.sock"));
    const QByteArray message = hookMessage(state.range(0));
    // The client is declared after the server and so destroyed first, its thread joined while the
    // server still runs.
    BareServer server(address, message.size());
    Client client(address, message);
    int failures = 0;
    for (auto _ : state) {
        client.begin();
        // Blocking here is fine because the server answers on its own thread; the listener
        // benchmark below has to turn the event loop instead.
        client.waitUntilFinished();
        failures += !client.answered();
        state.SetIterationTime(client.seconds());
    }
    reportRoundTrips(state, message.size(), failures);
}

void hookRoundTripListener(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath("agents.sock");
    const QByteArray message = hookMessage(state.range(0));
    AgentListener listener(BootTimeScheduler::shared(), path);
    int events = 0;
    // Replies at once from within the callback, so no work of the app itself enters the round
    // trip.
    listener.onEvent = [&](const AgentEvent&, AgentListener::Reply reply) {
        ++events;
        reply(replyBytes);
    };
    listener.start();
    Client client(QFile::encodeName(path), message);
    // Wakes the main loop once the client is done (after its timing ended).
    client.onFinished = [] {
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
    };
    int failures = 0;
    for (auto _ : state) {
        client.begin();
        // The wait sleeps until some event arrives, and the finished flag is not one, hence the
        // queued empty call above. If that call arrives late, it only wakes the next iteration
        // once and the flag is checked again.
        while (!client.finished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        failures += !client.answered();
        state.SetIterationTime(client.seconds());
    }
    // Each round trip must raise exactly one event; a missing or doubled one counts as a failure
    // even if the replies were right.
    if (events != int(state.iterations())) ++failures;
    reportRoundTrips(state, message.size(), failures);
}

void roundTripSizes(benchmark::internal::Benchmark* b) {
    for (int size : {200, 1 << 10, 8 << 10, 64 << 10, 256 << 10, 1 << 20})
        b->Arg(size);
    // Takes the time the client measured, passed through SetIterationTime, so waking the threads
    // around a round trip is left out.
    b->UseManualTime();
    // On a busy machine the fastest of several repetitions shows the cost best.
    b->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}
// Both servers run the same sizes, so their rows compare directly and the difference is what the
// listener adds to bare socket work.
BENCHMARK(hookRoundTripBareEpoll)->Apply(roundTripSizes);
BENCHMARK(hookRoundTripListener)->Apply(roundTripSizes);

} // namespace
