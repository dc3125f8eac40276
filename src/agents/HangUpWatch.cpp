#include "agents/HangUpWatch.h"

#include "core/Log.h"

#include <array>
#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace velmora {

HangUpWatch::HangUpWatch()
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
    if (m_epoll < 0) qCWarning(lcAgents, "Agent socket: epoll_create1() failed (%d)", errno);
}

HangUpWatch::~HangUpWatch() {
    if (m_epoll >= 0) ::close(m_epoll);
}

void HangUpWatch::watch(int socket, quint64 id) {
    // No event bits: hang-ups and errors are always reported, readable data is not.
    epoll_event event{};
    event.data.u64 = id;
    if (m_epoll >= 0) ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, socket, &event);
}

void HangUpWatch::forget(int socket) {
    if (m_epoll >= 0) ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
}

std::vector<quint64> HangUpWatch::hungUp() {
    // Hang-ups stay reported until the socket is forgotten, so one look is enough; any
    // left over wake the notifier again.
    std::array<epoll_event, 64> events{};
    const int n = m_epoll < 0 ? 0 : ::epoll_wait(m_epoll, events.data(), int(events.size()), 0);
    std::vector<quint64> ids;
    for (int i = 0; i < n; ++i)
        ids.push_back(events[std::size_t(i)].data.u64);
    return ids;
}

} // namespace velmora
