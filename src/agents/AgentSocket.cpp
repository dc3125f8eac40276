#include "agents/AgentSocket.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr int backlog = 8;

bool addressOf(const QByteArray& path, qsizetype maxPathBytes, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() > maxPathBytes || std::size_t(path.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

bool bindTo(int fd, const sockaddr_un& address) {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Whether a process still takes connections on the socket file at `address`: only one
// that refuses them (its listener is gone) is stale. A full backlog is a live listener
// too, and so is any answer other than a refusal: nothing is replaced on a doubt.
bool answersAt(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return true;
    const int result =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(probe);
    return result == 0 || (error != ECONNREFUSED && error != ENOENT);
}

// Makes `folder` the user's alone when it is the user's and others may enter it. It is
// changed through a descriptor opened without following a link: a link at its name, or
// another user's folder, is left as it is.
void makeFolderPrivate(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077))
        ::fchmod(fd, 0700);
    ::close(fd);
}

} // namespace

int openAgentSocket(const QString& path, qsizetype maxPathBytes, FileIdentity& bound) {
    const QByteArray encoded = QFile::encodeName(path);
    // Other users must not reach the socket at all; the folder is the app's own.
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    makeFolderPrivate(folder);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qCCritical(lcAgents, "Agent socket: socket() failed (%d)", errno);
        return -1;
    }
    const auto fail = [&] {
        qCCritical(lcAgents, "Agent socket: can't listen at %s (%d)", encoded.constData(), errno);
        ::close(fd);
        return -1;
    };
    sockaddr_un address;
    if (!addressOf(encoded, maxPathBytes, address)) return fail();
    // A file left at the path is replaced, unless it is a socket that a process still
    // listens on (another Velmora of this user's): the hooks stay with that one.
    bool isBound = bindTo(fd, address);
    if (!isBound && errno == EADDRINUSE) {
        struct stat file {};
        if (::lstat(encoded.constData(), &file) == 0 && S_ISSOCK(file.st_mode) &&
            answersAt(address)) {
            qCWarning(lcAgents, "Agent socket: another process listens at %s; leaving it alone",
                      encoded.constData());
            ::close(fd);
            return -1;
        }
        ::unlink(encoded.constData());
        isBound = bindTo(fd, address);
    }
    if (!isBound || ::listen(fd, backlog) != 0) return fail();
    ::chmod(encoded.constData(), 0600);
    struct stat file {};
    if (::lstat(encoded.constData(), &file) == 0) bound = FileIdentity{file.st_dev, file.st_ino};
    return fd;
}

bool removeAgentSocket(const QString& path, const FileIdentity& bound) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat file {};
    if (::lstat(encoded.constData(), &file) != 0 || !S_ISSOCK(file.st_mode) ||
        FileIdentity{file.st_dev, file.st_ino} != bound)
        return false;
    return ::unlink(encoded.constData()) == 0;
}

std::optional<uid_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

} // namespace velmora
