// Holds every opening of one folder, by any thread, until release() (fanotify's permission
// events, which need root): a test sees whether work it started goes on without waiting
// for what opens the folder. An opening still held after `limit` is let through and
// counted as timed out, so that code which waits for it on the test's own thread fails
// the test instead of hanging it. Where the kernel refuses, active() is false and
// reason() says why, for GTEST_SKIP.
#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace velmora::test {

class OpenGate {
public:
    explicit OpenGate(const QString& folder, std::chrono::milliseconds limit = std::chrono::seconds(20))
        : m_limit(limit) {
        m_fanotify = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (m_fanotify < 0 ||
            ::fanotify_mark(m_fanotify, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD,
                            QFile::encodeName(folder).constData()) != 0) {
            m_reason = std::string("fanotify permission events are refused here: ") +
                       std::strerror(errno);
            return;
        }
        m_wake = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { serve(); });
    }
    ~OpenGate() {
        release();
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_wake >= 0) ::close(m_wake);
        if (m_fanotify >= 0) ::close(m_fanotify);
    }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    bool active() const { return m_thread.joinable(); }
    const std::string& reason() const { return m_reason; }
    // Openings held so far, and whether one was let through only for the time limit.
    int held() const { return m_held; }
    bool timedOut() const { return m_timedOut; }

    // Lets the held openings and every later one through.
    void release() {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        for (int fd : m_waiting)
            allow(fd);
        m_waiting.clear();
    }

private:
    void allow(int fd) {
        fanotify_response response{fd, FAN_ALLOW};
        [[maybe_unused]] auto n = ::write(m_fanotify, &response, sizeof response);
        ::close(fd);
    }

    void serve() {
        auto deadline = std::chrono::steady_clock::time_point::max();
        for (;;) {
            pollfd fds[2] = {{m_fanotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
            const auto now = std::chrono::steady_clock::now();
            const int wait = deadline == std::chrono::steady_clock::time_point::max()
                                 ? -1
                                 : int(std::max<long long>(
                                       0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - now)
                                              .count()));
            ::poll(fds, 2, wait);
            if (fds[1].revents) return;
            if (std::chrono::steady_clock::now() >= deadline) {
                const std::lock_guard lock(m_mutex);
                if (!m_waiting.empty()) m_timedOut = true;
                for (int fd : m_waiting)
                    allow(fd);
                m_waiting.clear();
                deadline = std::chrono::steady_clock::time_point::max();
            }
            if (!(fds[0].revents & POLLIN)) continue;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t length = ::read(m_fanotify, buffer, sizeof buffer);
            const auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd < 0) continue;
                const std::lock_guard lock(m_mutex);
                if (m_released) {
                    allow(event->fd);
                    continue;
                }
                ++m_held;
                m_waiting.push_back(event->fd);
                if (deadline == std::chrono::steady_clock::time_point::max())
                    deadline = std::chrono::steady_clock::now() + m_limit;
            }
        }
    }

    std::chrono::milliseconds m_limit;
    int m_fanotify = -1;
    int m_wake = -1;
    std::string m_reason;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<int> m_waiting;
    bool m_released = false;
    std::atomic<int> m_held{0};
    std::atomic<bool> m_timedOut{false};
};

} // namespace velmora::test
