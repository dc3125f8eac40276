#include "agents/AgentListener.h"

#include "agents/AgentSocket.h"
#include "agents/HangUpWatch.h"
#include "core/Log.h"
#include "core/MainThread.h"

#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringDecoder>

#include <map>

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

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// One accepted socket, from acceptance until it is closed (and forgotten).
struct Connection {
    quint64 id = 0;
    int fd = -1;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    QByteArray data;   // everything read before the message was whole
    QByteArray answer; // the reply being written
    qsizetype written = 0;
    bool hasMessage = false;
    bool delivered = false; // the event went to the owner
    bool answered = false;  // the owner's reply arrived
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
    void receive(int fd);
    void readable(quint64 id);
    void take(Connection& c, const Message& message);
    void flush(quint64 id);
    void hungUp();
    void close(quint64 id, std::optional<Undelivered> why = std::nullopt);
    Connection* find(quint64 id);

    QSocketNotifier* acceptor = nullptr;
    HangUpWatch hangUps;
    QSocketNotifier* hangUpNotifier = nullptr;
    std::map<quint64, std::unique_ptr<Connection>> connections;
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
    for (auto& [id, c] : connections) {
        retire(c->reader);
        retire(c->writer);
        ::close(c->fd);
    }
}

void AgentListener::Private::start() {
    if (listenFD >= 0) return;
    const int fd = openAgentSocket(path, maxPathBytes);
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
    ::close(listenFD);
    listenFD = -1;
    ::unlink(QFile::encodeName(path).constData());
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

void AgentListener::Private::acceptAll() {
    for (;;) {
        const int fd = ::accept4(listenFD, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return; // nothing more to accept
        }
        if (auto uid = peerUser(fd); uid != ::getuid()) {
            qCWarning(lcAgents, "Agent socket: refused a connection from user %lld",
                      uid ? static_cast<long long>(*uid) : -1LL);
            ::close(fd);
            continue;
        }
        receive(fd);
    }
}

void AgentListener::Private::receive(int fd) {
    auto c = std::make_unique<Connection>();
    const quint64 id = nextID++;
    c->id = id;
    c->fd = fd;
    c->reader = notifier(fd, QSocketNotifier::Read, [id](Private& p) { p.readable(id); });
    c->limit =
        scheduler.after(seconds(firstMessageLimit), guarded([id](Private& p) { p.close(id); }));
    connections.emplace(id, std::move(c));
}

void AgentListener::Private::readable(quint64 id) {
    Connection* c = find(id);
    if (!c || c->hasMessage) return;
    char buffer[readSize];
    const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
    const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    const bool ended = n == 0 || (n < 0 && !wouldBlock);
    if (n > 0) c->data.append(buffer, n);
    if (auto found = AgentListener::message(c->data))
        take(*c, *found);
    else if (ended || c->data.size() > maxBuffered)
        close(id);
}

void AgentListener::Private::take(Connection& c, const Message& message) {
    c.hasMessage = true;
    retire(c.reader); // whatever the peer sends after its message is never read
    c.data.clear();
    auto event = AgentEvent::make(message.agent, message.payload);
    if (!event || !q) {
        close(c.id);
        return;
    }
    // Payload texts (prompts, command lines) stay out of the log.
    qCInfo(lcAgents, "%s %s", qUtf8Printable(toRaw(event->agent)),
           qUtf8Printable(AgentEvent::kindName(event->kind)));
    const quint64 id = c.id;
    c.delivered = true;
    c.limit = scheduler.after(seconds(answerLimit),
                              guarded([id](Private& p) { p.close(id, Undelivered::timedOut); }));
    hangUps.watch(c.fd, id);
    if (q->onEvent) q->onEvent(*event, Reply(weak_from_this(), id));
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
    c->limit =
        scheduler.after(seconds(replyWriteLimit),
                        guarded([id](Private& p) { p.close(id, Undelivered::writeFailed); }));
    flush(id);
}

// Writes as much of the answer as the socket takes; waits for room for the rest.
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
            if (!c->writer)
                c->writer =
                    notifier(c->fd, QSocketNotifier::Write, [id](Private& p) { p.flush(id); });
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
    hangUps.forget(c->fd);
    ::close(c->fd);
    if (why && c->delivered && q && q->onUndelivered) q->onUndelivered(id, *why);
    // Every caller runs under a reference of its own (guarded() or a reply), so letting
    // go here never ends this object while it is still in use.
    if (connections.empty()) self.reset();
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
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString firstLine = decoder(data.first(newline));
    if (decoder.hasError()) return std::nullopt;
    const auto agent = fromRaw<CodingAgent>(trimmedSpacesAndTabs(firstLine));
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
    postToMain([listener = m_listener, id = m_connection, bytes = std::move(bytes)]() mutable {
        if (auto d = listener.lock()) d->finish(id, std::move(bytes));
    });
}

} // namespace velmora
