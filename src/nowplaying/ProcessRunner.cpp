#include "nowplaying/ProcessRunner.h"

#include "core/MainThread.h"
#include "nowplaying/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A descriptor that becomes readable when the child ends, where the kernel offers one.
UniqueFd openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return UniqueFd(int(::syscall(SYS_pidfd_open, pid, 0)));
#else
    return UniqueFd();
#endif
}

// True once the child has ended. It is left unreaped, so that its process group
// cannot be taken by another process while it may still be signalled.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

SteadyClock::duration clampedTimeout(double timeout) {
    const double bounded = std::isfinite(timeout) ? std::clamp(timeout, 0.0, 1e7) : 0.0;
    return std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(bounded));
}

// Collects one child's output and status on a worker thread.
class Collector {
public:
    Collector(pid_t pid, UniqueFd output, double timeout)
        : m_pid(pid)
        , m_output(std::move(output))
        , m_pidFd(openPidFd(pid))
        , m_terminateAt(SteadyClock::now() + clampedTimeout(timeout))
        , m_killAt(m_terminateAt + std::chrono::seconds(1)) {}

    ProcessRunner::Result collect() {
        while (!(m_ended && !m_output.isValid())) {
            const auto now = SteadyClock::now();
            if (now >= m_killAt) {
                ::kill(-m_pid, SIGKILL);
                drainAvailable();
                m_output.reset();
                break;
            }
            if (!m_terminated && now >= m_terminateAt) {
                ::kill(-m_pid, SIGTERM);
                m_terminated = true;
            }
            waitForActivity(m_terminated ? m_killAt - now : m_terminateAt - now);
        }
        int waitStatus = 0;
        while (::waitpid(m_pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        return {ChildProcess::terminationStatus(waitStatus), m_data};
    }

private:
    void waitForActivity(SteadyClock::duration untilDeadline) {
        pollfd fds[2];
        nfds_t count = 0;
        if (m_output.isValid()) fds[count++] = {m_output.get(), POLLIN, 0};
        const bool watchPid = !m_ended && m_pidFd.isValid();
        if (watchPid) fds[count++] = {m_pidFd.get(), POLLIN, 0};
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(untilDeadline).count();
        // Without a pid descriptor the end of the child is noticed by looking now and then.
        if (!m_ended && !watchPid) wait = std::min<long>(wait, 20);
        ::poll(fds, count, int(std::clamp<long>(wait, 0, 60'000)));
        if (m_output.isValid() && fds[0].revents != 0) readOnce();
        if (!m_ended) m_ended = hasEnded(m_pid);
    }

    void readOnce() {
        char buffer[65536];
        const ssize_t n = ::read(m_output.get(), buffer, sizeof buffer);
        if (n > 0)
            m_data.append(buffer, n);
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            m_output.reset();
    }

    // What is already in the pipe when the run is cut short still belongs to the result.
    void drainAvailable() {
        while (m_output.isValid()) {
            pollfd fd{m_output.get(), POLLIN, 0};
            if (::poll(&fd, 1, 0) <= 0 || (fd.revents & POLLIN) == 0) return;
            readOnce();
        }
    }

    pid_t m_pid;
    UniqueFd m_output;
    UniqueFd m_pidFd;
    SteadyClock::time_point m_terminateAt;
    SteadyClock::time_point m_killAt;
    QByteArray m_data;
    bool m_ended = false;
    bool m_terminated = false;
};

} // namespace

void ProcessRunner::run(const QString& executable, const QStringList& arguments, double timeout,
                        Completion completion) {
    auto pipe = ChildProcess::makePipe();
    if (!pipe) {
        postToMain([completion] { completion(std::nullopt); });
        return;
    }
    auto pid = ChildProcess::spawn({executable, arguments, -1, pipe->write.get()});
    pipe->write.reset();
    if (!pid) {
        postToMain([completion] { completion(std::nullopt); });
        return;
    }
    std::thread([pid = *pid, output = std::move(pipe->read), timeout,
                 completion = std::move(completion)]() mutable {
        Collector collector(pid, std::move(output), timeout);
        std::optional<Result> result = collector.collect();
        postToMain([completion = std::move(completion), result = std::move(result)] {
            completion(result);
        });
    }).detach();
}

} // namespace velmora
