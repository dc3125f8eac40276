// Tells which of a set of sockets the peer has closed, without reading from them.
#pragma once

#include <QtGlobal>

#include <vector>

namespace velmora {

// A socket whose message has been taken is never read again, yet its owner must learn
// when the peer goes away. The watch asks only for hang-ups: a peer that merely ends
// its sending side, or sends more bytes, does not wake it.
class HangUpWatch final {
public:
    HangUpWatch();
    ~HangUpWatch();
    HangUpWatch(const HangUpWatch&) = delete;
    HangUpWatch& operator=(const HangUpWatch&) = delete;

    // Readable (for a socket notifier) while a watched socket has hung up.
    int fd() const { return m_epoll; }
    void watch(int socket, quint64 id);
    void forget(int socket);
    // The identifiers of the watched sockets that have hung up.
    std::vector<quint64> hungUp();

private:
    int m_epoll = -1;
};

} // namespace velmora
