// The peer side of the agents' socket, driven by a test on the main thread: it never
// blocks, and pumps the event loop so that the listener can work while it waits.
#pragma once

#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::test {

class HookClient {
public:
    explicit HookClient(const QString& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(),
                    std::min(sizeof address.sun_path - 1, std::size_t(encoded.size())));
        m_connected =
            ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~HookClient() { close(); }
    HookClient(const HookClient&) = delete;
    HookClient& operator=(const HookClient&) = delete;

    bool isConnected() const { return m_connected; }

    // Writes everything, letting the listener read meanwhile. False when the listener
    // closed the connection first.
    bool send(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + done,
                                     std::size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n > 0)
                done += n;
            else if (n < 0 && (errno == EAGAIN || errno == EINTR))
                processPostedEvents();
            else
                return false;
        }
        processPostedEvents();
        return true;
    }

    // Writes bytes that fit in the socket without letting the listener run meanwhile.
    bool sendAtOnce(const QByteArray& bytes) {
        return ::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) ==
               bytes.size();
    }

    // Reads until the listener ends the connection; nothing when it did not end it in
    // time.
    std::optional<QByteArray> readToEnd(int timeoutMs = 5000) {
        QByteArray received;
        bool ended = false;
        waitUntil([&] { return (ended = readSome(received)); }, timeoutMs);
        if (!ended) return std::nullopt;
        return received;
    }

    // Whether the listener has ended the connection (reading and dropping what it sent).
    bool isEnded() {
        QByteArray ignored;
        processPostedEvents();
        return readSome(ignored);
    }

    // Waits until the listener has read everything sent so far.
    bool waitUntilRead(int timeoutMs = 5000) {
        return waitUntil(
            [&] {
                int unread = 0;
                return ::ioctl(m_fd, SIOCOUTQ, &unread) == 0 && unread == 0;
            },
            timeoutMs);
    }

    // How the stream ended: 0 when the listener closed it, else the error of the read
    // (ECONNRESET for a socket closed with bytes it never took out).
    int endError() const { return m_endError; }

    // Ends the sending side only: the listener can still answer.
    void shutdownSending() { ::shutdown(m_fd, SHUT_WR); }

    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    // Reads what is there; true at the end of the stream.
    bool readSome(QByteArray& into) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                into.append(buffer, n);
            else if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return false;
            else
                return m_endError = n < 0 ? errno : 0, true;
        }
    }

    int m_fd = -1;
    bool m_connected = false;
    int m_endError = 0;
};

} // namespace velmora::test
