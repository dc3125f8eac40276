#include "app/SingleInstance.h"

#include "agents/AgentListener.h"
#include "core/Log.h"
#include "core/SafeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr QByteArrayView reopenRequest = "reopen\n";
constexpr int connectTimeoutMs = 1000;
// A peer that sends more than this without a line end is cut off.
constexpr qsizetype peerLimit = 64;

// Why `folder` is no place for the socket, or nothing when it is this user's own: a
// folder (not a link to one) that the effective user owns and no one else may enter.
std::optional<QString> refusalOf(const QString& folder) {
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(info.st_mode)) return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to user %1").arg(info.st_uid);
    if (info.st_mode & 077)
        return QStringLiteral("others may enter it (mode %1)")
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return std::nullopt;
}

void sayRefused(const QString& folder, const QString& why) {
    qCWarning(lcApp).noquote().nospace()
        << "Instance socket: not using the folder “" << folder << "”: " << why;
}

// The private folder the socket is bound in before it is moved into place.
constexpr QLatin1StringView boundFolderPattern(".velmora-instance-XXXXXX");
constexpr QLatin1StringView boundSocketName("socket");

// Whether the socket called `name` in `folder`, and the one bound on the way there, have
// paths that a socket address holds.
bool fitsAddress(const QString& folder, const QString& name) {
    const auto fits = [](const QString& path) {
        return std::size_t(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path);
    };
    return fits(folder + u'/' + name) &&
           fits(folder + u'/' + boundFolderPattern + u'/' + boundSocketName);
}

// Makes `folder` (the app's own) when it is missing, and makes it the user's alone again
// when it is the user's and others may enter it. A link or another user's folder is
// neither entered nor changed: refusalOf says why it is not used.
void makeOwnFolder(const QString& folder) {
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) == 0 || errno != EEXIST) return;
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) &&
        ::fchmod(fd, 0700) == 0)
        qCInfo(lcApp).noquote().nospace()
            << "Instance socket: made the folder “" << folder
            << "” the user's alone (it had mode "
            << QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')) << ")";
    ::close(fd);
}

// Where the socket called `name` lives: the runtime folder when it is the user's own;
// else the folder of the user's own that holds the agents' socket, which no other user can
// take first; else (where that path is too long for a socket) "velmora-<uid>" in the
// temporary folder, when it is the user's own. Empty when none is.
QString socketFolder(const QString& name) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const std::optional<QString> refused = refusalOf(runtime);
        if (!refused) return runtime;
        sayRefused(runtime, *refused);
    }
    const QString data = QFileInfo(AgentListener::socketPath()).path();
    const QString temporary = QDir::tempPath() + QStringLiteral("/velmora-%1").arg(::geteuid());
    for (const QString& folder : {data, temporary}) {
        if (!fitsAddress(folder, name)) {
            sayRefused(folder, QStringLiteral("the socket's path would be too long"));
            continue;
        }
        if (folder == data) QDir().mkpath(QFileInfo(folder).path());
        makeOwnFolder(folder);
        const std::optional<QString> refused = refusalOf(folder);
        if (!refused) return folder;
        sayRefused(folder, *refused);
    }
    return {};
}

QString socketPath(const QString& name) {
    if (QDir::isAbsolutePath(name)) return name;
    const QString folder = socketFolder(name);
    return folder.isEmpty() ? QString() : folder + u'/' + name;
}

bool addressOf(const QString& path, sockaddr_un& address) {
    const QByteArray bytes = QFile::encodeName(path);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (bytes.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    return true;
}

// Asks the instance listening at `address` to reopen; false when none answers, or when
// what answers is not this user's (said in `refused`): only a peer running as this user
// hears the request.
bool askToReopen(const sockaddr_un& address, QString& refused) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Bounds the connection (a listener whose queue is full) and the write.
    const timeval limit{connectTimeoutMs / 1000, connectTimeoutMs % 1000 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (connected && (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
                      peer.uid != ::geteuid())) {
        refused = QStringLiteral("it is served by user %1").arg(peer.uid);
        connected = false;
    }
    if (connected) {
        qsizetype sent = 0;
        while (sent < reopenRequest.size()) {
            const ssize_t n = ::send(fd, reopenRequest.data() + sent,
                                     std::size_t(reopenRequest.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += n;
        }
    }
    ::close(fd);
    return connected;
}

// Why the file at `path` is not this user's instance socket, or nothing when it is (or
// when nothing is there).
std::optional<QString> socketFileRefusal(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    if (!S_ISSOCK(info.st_mode)) return QStringLiteral("it is not a socket");
    if (info.st_uid != ::geteuid()) return QStringLiteral("it belongs to user %1").arg(info.st_uid);
    return std::nullopt;
}

} // namespace

// One later launch's connection: its lines are read as they come, for a limited time. A
// child of the instance, so that it goes with it.
class SingleInstancePeer final : public QObject {
public:
    SingleInstancePeer(int fd, SingleInstance& instance)
        : QObject(&instance)
        , m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
        , m_instance(instance) {
        ++m_instance.m_peers;
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { read(); });
        m_limit = instance.m_scheduler.after(seconds(SingleInstance::peerTimeLimit),
                                             [this] { end(); });
    }
    ~SingleInstancePeer() override {
        ::close(m_fd);
        if (!m_ended) --m_instance.m_peers;
    }

    void read() {
        char chunk[256];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) return end();
            m_buffer.append(chunk, n);
            qsizetype lineEnd;
            while ((lineEnd = m_buffer.indexOf('\n')) >= 0) {
                const QByteArray line = m_buffer.left(lineEnd + 1);
                m_buffer.remove(0, lineEnd + 1);
                if (line != reopenRequest) continue;
                qCInfo(lcApp) << "A later launch asked to reopen";
                if (m_instance.onReopen) m_instance.onReopen();
            }
            if (m_buffer.size() > peerLimit) return end();
        }
    }

private:
    // Frees its place at once; the object goes on the next turn.
    void end() {
        if (m_ended) return;
        m_ended = true;
        m_notifier.setEnabled(false);
        m_limit.cancel();
        ::shutdown(m_fd, SHUT_RDWR);
        deleteLater();
        m_instance.peerEnded();
    }

    int m_fd;
    QSocketNotifier m_notifier;
    SingleInstance& m_instance;
    QByteArray m_buffer;
    ScheduledTask m_limit;
    bool m_ended = false;
};

SingleInstance::SingleInstance(QString name, Scheduler& scheduler)
    : m_name(socketPath(name))
    , m_scheduler(scheduler) {}

SingleInstance::~SingleInstance() {
    // Before the members they count in go.
    qDeleteAll(findChildren<SingleInstancePeer*>(Qt::FindDirectChildrenOnly));
    if (m_listener < 0) return;
    m_accepting.reset();
    ::close(m_listener);
    QFile::remove(m_name); // the socket file this process bound
}

bool SingleInstance::claim() {
    if (m_name.isEmpty()) {
        qCWarning(lcApp) << "Couldn't listen for later launches: no folder of this user's "
                            "to keep the socket in";
        return true;
    }
    const QString folder = QFileInfo(m_name).path();
    if (const std::optional<QString> refused = refusalOf(folder)) {
        sayRefused(folder, *refused);
        return true;
    }
    sockaddr_un address;
    if (!addressOf(m_name, address)) {
        qCWarning(lcApp) << "Couldn't listen for later launches: the socket's path is too long";
        return true;
    }
    // Another user's socket (or one served by another user) is no instance of ours: it is
    // not asked, and this instance takes its place.
    QString refused;
    if (const std::optional<QString> file = socketFileRefusal(m_name))
        refused = *file;
    else if (askToReopen(address, refused)) {
        qCInfo(lcApp) << "Velmora is already running; asked it to reopen";
        return false;
    }
    if (!refused.isEmpty())
        qCWarning(lcApp).noquote().nospace()
            << "Instance socket: not asking “" << m_name << "”: " << refused;
    if (!listen()) return true;
    m_accepting = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
    connect(m_accepting.get(), &QSocketNotifier::activated, this, [this] { acceptPeers(); });
    return true;
}

// The socket is bound in a private folder, made the user's alone, and then moved into
// place: no other user can connect in between. A file left there by an instance that
// nothing answers from (a crashed one), or one that is not this user's, is replaced.
bool SingleInstance::listen() {
    const auto fail = [this](const char* step) {
        qCWarning(lcApp) << "Couldn't listen for later launches:" << step << std::strerror(errno);
        if (m_listener >= 0) ::close(m_listener);
        m_listener = -1;
        return false;
    };
    const TemporaryFolder folder(QFileInfo(m_name).path() + u'/' + boundFolderPattern);
    if (!folder.isValid()) return fail("no private folder:");
    const QString bound = folder.filePath(boundSocketName);
    sockaddr_un address;
    if (!addressOf(bound, address)) {
        errno = ENAMETOOLONG;
        return fail("bind:");
    }
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0) return fail("socket:");
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("bind:");
    const QByteArray boundName = QFile::encodeName(bound);
    if (::chmod(boundName.constData(), S_IRUSR | S_IWUSR) != 0) return fail("chmod:");
    if (::listen(m_listener, SOMAXCONN) != 0) return fail("listen:");
    if (::rename(boundName.constData(), QFile::encodeName(m_name).constData()) != 0)
        return fail("rename:");
    return true;
}

void SingleInstance::acceptPeers() {
    const std::size_t cap = peerCap();
    while (m_peers < cap) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                outOfDescriptors(errno);
            break; // nothing waits
        }
        // Deleted when the peer ends, or with this instance. Its line is often there
        // already.
        (new SingleInstancePeer(fd, *this))->read();
    }
    updateAccepting();
}

// The waiting connection keeps the listening socket readable, so accepting again at once
// would spin: it pauses instead, and the shortage is said once.
void SingleInstance::outOfDescriptors(int error) {
    if (!m_reportedShortage)
        qCWarning(lcApp, "Instance socket: can't accept a connection (%s); pausing for %g s",
                  std::strerror(error), acceptPause);
    m_reportedShortage = true;
    m_acceptPause = m_scheduler.after(seconds(acceptPause), [this] {
        updateAccepting();
        if (isAccepting()) acceptPeers();
    });
}

// A connection waiting in the backlog makes the notifier fire on the next turn.
void SingleInstance::peerEnded() {
    --m_peers;
    updateAccepting();
}

void SingleInstance::updateAccepting() {
    if (m_accepting) m_accepting->setEnabled(!m_acceptPause.isPending() && m_peers < peerCap());
}

std::size_t SingleInstance::peerCap() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return maxPeers;
    return std::clamp<std::size_t>(std::size_t(files.rlim_cur / 4), 1, maxPeers);
}

bool SingleInstance::isAccepting() const {
    return m_accepting && m_accepting->isEnabled();
}

} // namespace velmora
