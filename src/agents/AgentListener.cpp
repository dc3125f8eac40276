#include "agents/AgentListener.h"

#include "agents/AgentSocket.h"
#include "agents/HangUpWatch.h"
#include "agents/HookMessage.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/PacedLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <map>
#include <vector>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

// Notifiers are often retired from inside their own handler, so they go later.
void retire(QSocketNotifier*& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

// Takes out `size` bytes that a look has found in the socket.
bool takeOut(int fd, char* into, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, into, std::size_t(size), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= n;
    }
    return true;
}

// Answered hooks left to finish later, at most: then all of them are finished at once.
constexpr std::size_t maxLater = 16;

bool isOutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// One accepted socket, from acceptance until it is closed (and forgotten).
struct Connection {
    quint64 id = 0;
    int fd = -1;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    QByteArray data; // everything read before the message was whole
    HookMessageReader framing;
    QByteArray answer; // the reply being written
    qsizetype written = 0;
    // Bytes of the message still in the socket: a message that was whole at the first look
    // is looked at where it lies and taken out only when the connection ends.
    qsizetype unread = 0;
    bool hasMessage = false;
    bool delivered = false; // the event went to the owner
    bool answered = false;  // the owner's reply arrived
    bool watched = false;   // in the hang-up watch
    ScheduledTask limit;    // the time limit of the current stage
};

} // namespace

class AgentListener::Private : public std::enable_shared_from_this<Private> {
public:
    Private(AgentListener* owner, Scheduler& scheduler, QString path);
    ~Private();

    void start();
    void stop();
    void detachOwner();
    void finish(quint64 id, std::optional<QByteArray> bytes);

    AgentListener* q;
    Scheduler& scheduler;
    const QString path;
    const uid_t user = ::getuid(); // the only user whose hooks are taken
    int listenFD = -1;

private:
    // Wraps a notifier or timer callback so that it does nothing once the listener is
    // gone, and keeps the listener alive while it runs (an owner's callback may drop it).
    template <class F>
    auto guarded(F f) {
        return [weak = weak_from_this(), f] {
            if (auto self = weak.lock()) f(*self);
        };
    }
    QSocketNotifier* notifier(int fd, QSocketNotifier::Type type, std::function<void(Private&)> f);

    void acceptAll();
    void updateAccepting();
    void outOfDescriptors(int error);
    void tooLong();
    void reportTooLong();
    void logEvent(const AgentEvent& event);
    void receive(int fd);
    void readable(quint64 id);
    void take(quint64 id, const HookMessage& message);
    void answerEarly(quint64 id, qsizetype unread);
    void deliver(quint64 id, const AgentEvent& event);
    void flush(quint64 id);
    void hungUp();
    void close(quint64 id, std::optional<Undelivered> why = std::nullopt);
    Connection* find(quint64 id);
    void recycle(QByteArray& data);
    void closeSocket(Connection& c);
    void takeOutAndClose(int fd, qsizetype unread);
    void finishLater(bool onlyEvents = false);

    QSocketNotifier* acceptor = nullptr;
    // A read buffer kept from an earlier connection: a large message then lands in
    // memory that is already mapped.
    QByteArray spareBuffer;
    FileIdentity bound;
    // Set while accepting pauses for want of file descriptors.
    ScheduledTask acceptPauseTask;
    bool reportedShortage = false;
    // Hooks cut off for sending too much: the first is logged, then at most one line a
    // minute, counting those in between.
    std::optional<Instant> tooLongReported;
    int tooLongUnreported = 0;
    ScheduledTask tooLongReport; // says what was counted meanwhile when the pause ends
    // Hook events by agent and kind: a busy agent sends hundreds a second.
    PacedLog eventLog{scheduler, eventLogPeriod,
                      [](const QString& name) { qCInfo(lcAgents, "%s", qUtf8Printable(name)); },
                      [](int total, const std::map<QString, int>& byName) {
                          QStringList counts;
                          for (const auto& [name, count] : byName)
                              counts << name + u' ' + QString::number(count);
                          qCInfo(lcAgents, "%d more hook event(s) in %g s: %s", total,
                                 eventLogPeriod, qUtf8Printable(counts.join(QStringLiteral(", "))));
                      }};
    HangUpWatch hangUps;
    QSocketNotifier* hangUpNotifier = nullptr;
    std::map<quint64, std::unique_ptr<Connection>> connections;
    // What is left to do for hooks answered while hooks are being accepted, in the order
    // they came; done once no hook waits (finishLater). A socket of `fd` whose message
    // still lies in it (`unread` bytes) is emptied and closed; before that, a message
    // answered before it was read (`unreadMessage`) is read, and the event is handed to
    // the owner.
    struct Later {
        quint64 id = 0;
        int fd = -1;
        qsizetype unread = 0;
        std::optional<AgentEvent> event;
        bool unreadMessage = false;
    };
    std::vector<Later> later;
    bool accepting = false; // inside acceptAll
    quint64 nextID = 1;
    // Held while connections outlive the owner, so that they can still finish.
    std::shared_ptr<Private> self;
};

AgentListener::Private::Private(AgentListener* owner, Scheduler& scheduler, QString path)
    : q(owner)
    , scheduler(scheduler)
    , path(std::move(path)) {}

AgentListener::Private::~Private() {
    stop();
    retire(hangUpNotifier);
    accepting = false;
    for (auto& [id, c] : connections) {
        retire(c->reader);
        retire(c->writer);
        closeSocket(*c);
    }
    finishLater();
}

void AgentListener::Private::start() {
    if (listenFD >= 0) return;
    const int fd = openAgentSocket(path, maxPathBytes, bound);
    if (fd < 0) return;
    listenFD = fd;
    acceptor = notifier(fd, QSocketNotifier::Read, &Private::acceptAll);
    if (!hangUpNotifier && hangUps.fd() >= 0)
        hangUpNotifier = notifier(hangUps.fd(), QSocketNotifier::Read, &Private::hungUp);
    qCInfo(lcAgents, "Listening for coding agents at %s", qUtf8Printable(path));
}

void AgentListener::Private::stop() {
    if (listenFD < 0) return;
    retire(acceptor);
    acceptPauseTask.cancel();
    ::close(listenFD);
    listenFD = -1;
    removeAgentSocket(path, bound);
}

void AgentListener::Private::detachOwner() {
    q = nullptr;
    stop();
    if (!connections.empty()) self = shared_from_this();
}

QSocketNotifier* AgentListener::Private::notifier(int fd, QSocketNotifier::Type type,
                                                  std::function<void(Private&)> f) {
    auto* n = new QSocketNotifier(fd, type);
    QObject::connect(n, &QSocketNotifier::activated, n, guarded(std::move(f)));
    return n;
}

// Accepts until nothing waits: a hook that connects while the one before is still being
// handled is taken in the same turn, without a trip through the event loop. What is left
// to do for the hooks answered meanwhile is done after that (finishLater), so that the
// next hook waits for none of it.
void AgentListener::Private::acceptAll() {
    accepting = true;
    // Each accepted connection may call the owner, who may stop the listener.
    while (listenFD >= 0 && connections.size() < maxConnections) {
        const int fd = ::accept4(listenFD, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (isOutOfDescriptors(errno)) outOfDescriptors(errno);
            break; // nothing more to accept, or no room for it
        }
        reportedShortage = false;
        if (auto uid = peerUser(fd); uid != user) {
            qCWarning(lcAgents, "Agent socket: refused a connection from user %lld",
                      uid ? static_cast<long long>(*uid) : -1LL);
            ::close(fd);
            continue;
        }
        receive(fd);
    }
    accepting = false;
    finishLater();
    updateAccepting();
}

// Accepting goes on while connections may be added; those that wait meanwhile stay in
// the socket's backlog (and their peers wait in connect()).
void AgentListener::Private::updateAccepting() {
    if (acceptor)
        acceptor->setEnabled(!acceptPauseTask.isPending() && connections.size() < maxConnections);
}

// The waiting connection keeps the listening socket readable, so accepting again at once
// would spin: it pauses instead, and the shortage is logged once.
void AgentListener::Private::outOfDescriptors(int error) {
    if (!reportedShortage)
        qCWarning(lcAgents, "Agent socket: can't accept a connection (%d); pausing for %g s", error,
                  acceptPause);
    reportedShortage = true;
    acceptPauseTask =
        scheduler.after(seconds(acceptPause), guarded([](Private& p) { p.updateAccepting(); }));
}

// One line at once, then a count per period for as long as they keep coming.
void AgentListener::Private::logEvent(const AgentEvent& event) {
    eventLog.add(toRaw(event.agent) + u' ' + AgentEvent::kindName(event.kind));
}

// Said at once, then at most once a pause: those cut off meanwhile are counted and said
// when the pause ends.
void AgentListener::Private::tooLong() {
    ++tooLongUnreported;
    const Instant now = scheduler.now();
    if (tooLongReported && now - *tooLongReported < seconds(tooLongReportPause)) {
        if (!tooLongReport.isPending())
            tooLongReport = scheduler.at(*tooLongReported + seconds(tooLongReportPause),
                                         guarded([](Private& p) { p.reportTooLong(); }));
        return;
    }
    reportTooLong();
}

void AgentListener::Private::reportTooLong() {
    tooLongReport.cancel();
    if (tooLongUnreported == 0) return;
    qCWarning(lcAgents,
              "Agent socket: closed %d connection(s) that sent more than %lld bytes "
              "without a whole message",
              tooLongUnreported, static_cast<long long>(maxBuffered));
    tooLongReported = scheduler.now();
    tooLongUnreported = 0;
}

// The message is often there by the time its connection is accepted: it is read at
// once, and a notifier and a time limit are made only when it is not whole yet.
void AgentListener::Private::receive(int fd) {
    const quint64 id = nextID++;
    auto owned = std::make_unique<Connection>();
    owned->id = id;
    owned->fd = fd;
    owned->data = std::exchange(spareBuffer, QByteArray());
    const Instant deadline = scheduler.now() + seconds(firstMessageLimit);
    connections.emplace(id, std::move(owned));
    readable(id);
    Connection* c = find(id);
    if (!c || c->hasMessage) return;
    c->reader = notifier(fd, QSocketNotifier::Read, [id](Private& p) { p.readable(id); });
    c->limit = scheduler.at(deadline, guarded([id](Private& p) { p.close(id); }));
}

// Reads what the peer has sent, up to the moment the message is whole.
//
// The first read only looks at the bytes (MSG_PEEK): taking them out would wake the peer,
// which waits in a read of its own, and it would take the processor from the listener
// before the answer. A message that is whole at that look stays in the socket until the
// connection ends; otherwise the bytes looked at are taken out and reading goes on.
void AgentListener::Private::readable(quint64 id) {
    Connection* c = find(id);
    if (!c || c->hasMessage) return;
    for (;;) {
        const qsizetype held = c->data.size();
        if (c->data.capacity() < held + readSize)
            c->data.reserve(std::max(2 * c->data.capacity(), held + readSize));
        // Each call takes all the room the buffer has (a large message arrives in a few
        // calls instead of one per readSize), but never more than the limit allows.
        const qsizetype room = std::min(c->data.capacity() - held, maxBuffered + readSize - held);
        c->data.resize(held + room);
        const bool look = held == 0;
        const ssize_t n =
            ::recv(c->fd, c->data.data() + held, std::size_t(room), look ? MSG_PEEK : 0);
        const int error = n < 0 ? errno : 0;
        c->data.resize(held + std::max<ssize_t>(n, 0));
        if (error == EINTR) continue;
        const bool wouldBlock = error == EAGAIN || error == EWOULDBLOCK;
        bool ended = n == 0 || (n < 0 && !wouldBlock);
        if (n > 0) {
            // While hooks are being accepted, a hook whose answer is known to be nothing
            // from its event's name alone is answered before its message is read.
            if (look && accepting && q && q->answeredWithNothing) {
                const auto name = HookMessage::eventName(c->data);
                if (name && q->answeredWithNothing(QUtf8StringView(*name))) {
                    answerEarly(id, n);
                    return;
                }
            }
            if (auto found = c->framing.read(c->data)) {
                if (look) c->unread = n;
                take(id, *found);
                return;
            }
            // The same bytes again, now taken out, in the place they were looked at in.
            if (look && !takeOut(c->fd, c->data.data(), n)) ended = true;
        }
        if (c->data.size() > maxBuffered) {
            tooLong();
            close(id);
            return;
        }
        if (ended) {
            close(id);
            return;
        }
        if (wouldBlock) return;
    }
}

void AgentListener::Private::take(quint64 id, const HookMessage& message) {
    Connection& c = *find(id);
    c.hasMessage = true;
    retire(c.reader); // whatever the peer sends after its message is never read
    recycle(c.data);
    c.limit.cancel();
    auto event = AgentEvent::make(message.agent, message.fields);
    if (!event || !q) {
        close(id);
        return;
    }
    c.delivered = true;
    if (q->answeredWithNothing && message.fields.name &&
        q->answeredWithNothing(*message.fields.name)) {
        // The hook has its answer before the owner hears of the event; while more hooks
        // wait, the event waits for them (in order), so that none waits for the owner.
        c.answered = true;
        close(id);
        if (accepting) {
            later.push_back(Later{id, -1, 0, std::move(*event), false});
            if (later.size() >= maxLater) finishLater();
            return;
        }
    }
    // Events held before go first.
    finishLater(true);
    if (q) deliver(id, *event);
}

// Shuts the write side of a hook whose message lies whole in its socket, and leaves
// reading it (and the rest) for later.
void AgentListener::Private::answerEarly(quint64 id, qsizetype unread) {
    Connection* c = find(id);
    ::shutdown(c->fd, SHUT_WR);
    later.push_back(Later{id, c->fd, unread, std::nullopt, true});
    c->fd = -1; // the socket is the entry's now
    close(id);
    if (later.size() >= maxLater) finishLater();
}

void AgentListener::Private::deliver(quint64 id, const AgentEvent& event) {
    if (q->onEvent) q->onEvent(event, Reply(weak_from_this(), id));
    // Logged once the owner has had the event, which has often answered the hook by
    // then. Payload texts (prompts, command lines) stay out of the log.
    logEvent(event);
    // An owner that answered at once has closed the connection already.
    Connection* waiting = find(id);
    if (!waiting || waiting->answered) return;
    waiting->limit = scheduler.after(
        seconds(answerLimit), guarded([id](Private& p) { p.close(id, Undelivered::timedOut); }));
    hangUps.watch(waiting->fd, id);
    waiting->watched = true;
}

void AgentListener::Private::finish(quint64 id, std::optional<QByteArray> bytes) {
    Connection* c = find(id);
    if (!c || !c->hasMessage || c->answered) return;
    c->answered = true;
    if (!bytes || bytes->isEmpty()) {
        close(id);
        return;
    }
    c->answer = std::move(*bytes);
    flush(id);
}

// Writes as much of the answer as the socket takes; waits for room for the rest, for at
// most replyWriteLimit.
void AgentListener::Private::flush(quint64 id) {
    Connection* c = find(id);
    if (!c) return;
    while (c->written < c->answer.size()) {
        const ssize_t n = ::send(c->fd, c->answer.constData() + c->written,
                                 std::size_t(c->answer.size() - c->written), MSG_NOSIGNAL);
        if (n > 0) {
            c->written += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!c->writer) {
                c->writer =
                    notifier(c->fd, QSocketNotifier::Write, [id](Private& p) { p.flush(id); });
                c->limit = scheduler.after(seconds(replyWriteLimit), guarded([id](Private& p) {
                                               p.close(id, Undelivered::writeFailed);
                                           }));
            }
            return;
        } else {
            close(id, Undelivered::writeFailed);
            return;
        }
    }
    close(id);
}

void AgentListener::Private::hungUp() {
    for (quint64 id : hangUps.hungUp())
        if (Connection* c = find(id))
            close(id, c->answered ? Undelivered::writeFailed : Undelivered::peerClosed);
}

// Ends a connection. `why` is given when the owner's answer did not arrive; the owner
// hears of it only for connections whose event it was handed.
void AgentListener::Private::close(quint64 id, std::optional<Undelivered> why) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    std::unique_ptr<Connection> c = std::move(it->second);
    connections.erase(it);
    retire(c->reader);
    retire(c->writer);
    recycle(c->data);
    if (c->watched) hangUps.forget(c->fd);
    closeSocket(*c);
    if (connections.size() + 1 == maxConnections) updateAccepting();
    if (why && c->delivered && q && q->onUndelivered) q->onUndelivered(id, *why);
    // Every caller runs under a reference of its own (guarded() or a reply), so letting
    // go here never ends this object while it is still in use.
    if (connections.empty()) self.reset();
}

void AgentListener::Private::recycle(QByteArray& data) {
    if (data.capacity() > spareBuffer.capacity() &&
        data.capacity() <= 2 * (maxBuffered + readSize)) {
        data.truncate(0); // keeps the allocation
        spareBuffer = std::move(data);
    }
    data = QByteArray();
}

// A socket closed with bytes left unread resets the peer's end, whose reads would then
// fail instead of ending: the bytes that were only looked at are taken out first. The
// write side is shut first, so that the peer has the end of the answer at once; while
// hooks are being accepted, the rest waits until none is left (finishLater).
void AgentListener::Private::closeSocket(Connection& c) {
    if (c.fd < 0) return;
    if (c.unread <= 0) {
        ::close(c.fd);
        return;
    }
    ::shutdown(c.fd, SHUT_WR);
    if (!accepting) {
        takeOutAndClose(c.fd, c.unread);
        return;
    }
    later.push_back(Later{c.id, c.fd, c.unread, std::nullopt, false});
    if (later.size() >= maxLater) finishLater();
}

void AgentListener::Private::takeOutAndClose(int fd, qsizetype unread) {
    if (spareBuffer.capacity() >= unread) {
        spareBuffer.resize(unread);
        takeOut(fd, spareBuffer.data(), unread);
        spareBuffer.truncate(0);
    } else {
        char sink[4096];
        for (qsizetype left = unread; left > 0;) {
            const qsizetype step = std::min<qsizetype>(left, sizeof sink);
            if (!takeOut(fd, sink, step)) break;
            left -= step;
        }
    }
    ::close(fd);
}

// The owner may stop or drop the listener while it hears of an event: the events not
// handed over yet are then dropped with it. With `onlyEvents`, sockets with no event
// still to hand over are left for later.
void AgentListener::Private::finishLater(bool onlyEvents) {
    if (later.empty()) return;
    auto entries = std::exchange(later, {});
    for (Later& entry : entries) {
        if (onlyEvents && !entry.event && !entry.unreadMessage) {
            later.push_back(std::move(entry));
            continue;
        }
        std::optional<AgentEvent> event = std::move(entry.event);
        if (entry.unreadMessage) {
            spareBuffer.resize(entry.unread);
            const bool whole = takeOut(entry.fd, spareBuffer.data(), entry.unread);
            if (whole && q) {
                if (const auto message = HookMessage::read(spareBuffer))
                    event = AgentEvent::make(message->agent, message->fields);
            }
            spareBuffer.truncate(0);
            ::close(entry.fd);
        } else if (entry.fd >= 0) {
            takeOutAndClose(entry.fd, entry.unread);
        }
        if (event && q) deliver(entry.id, *event);
    }
}

Connection* AgentListener::Private::find(quint64 id) {
    auto it = connections.find(id);
    return it == connections.end() ? nullptr : it->second.get();
}

// MARK: - AgentListener

AgentListener::AgentListener(Scheduler& scheduler, QString path)
    : d(std::make_shared<Private>(this, scheduler, std::move(path))) {}

AgentListener::~AgentListener() {
    d->detachOwner();
}

QString AgentListener::socketPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/agents.sock");
}

std::optional<AgentListener::Message> AgentListener::message(const QByteArray& data) {
    const qsizetype newline = data.indexOf('\n');
    if (newline < 0) return std::nullopt;
    const auto agent = HookMessage::agentOf(data.first(newline));
    if (!agent) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.sliced(newline + 1), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return Message{*agent, document.object()};
}

void AgentListener::start() {
    d->start();
}
void AgentListener::stop() {
    d->stop();
}
bool AgentListener::isListening() const {
    return d->listenFD >= 0;
}
const QString& AgentListener::path() const {
    return d->path;
}

void AgentListener::Reply::operator()(std::optional<QByteArray> bytes) const {
    if (isMainThread()) {
        // The listener may be in the middle of handing this very event to the owner; it
        // looks the connection up again afterwards.
        if (auto d = m_listener.lock()) d->finish(m_connection, std::move(bytes));
        return;
    }
    postToMain([listener = m_listener, id = m_connection, bytes = std::move(bytes)]() mutable {
        if (auto d = listener.lock()) d->finish(id, std::move(bytes));
    });
}

} // namespace velmora
