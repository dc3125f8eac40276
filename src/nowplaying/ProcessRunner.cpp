#include "nowplaying/ProcessRunner.h"

#include "core/MainThread.h"
#include "nowplaying/ChildProcess.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// Collects one child's output and status on the main thread, woken only by the child (its
// output, its end through a pid descriptor) and by the two deadlines: no thread is started
// for a run. It keeps itself alive until the run is over.
class Collector : public std::enable_shared_from_this<Collector> {
public:
    Collector(pid_t pid, UniqueFd output, double timeout, ProcessRunner::Completion completion)
        : m_pid(pid)
        , m_output(std::move(output))
        , m_pidFd(openPidFd(pid))
        , m_timeout(clampedTimeout(timeout))
        , m_completion(std::move(completion)) {}

    void start() {
        m_self = shared_from_this();
        m_outputNotifier = new QSocketNotifier(m_output.get(), QSocketNotifier::Read);
        QObject::connect(m_outputNotifier, &QSocketNotifier::activated, [this] { readOnce(); });
        if (m_pidFd.isValid()) {
            m_endNotifier = new QSocketNotifier(m_pidFd.get(), QSocketNotifier::Read);
            QObject::connect(m_endNotifier, &QSocketNotifier::activated, [this] {
                m_endNotifier->setEnabled(false);
                checkEnded();
                if (!m_ended && !m_finished) m_endNotifier->setEnabled(true);
            });
        } else {
            // Without a pid descriptor the end of the child is noticed by looking now and then.
            m_endPoll.setInterval(20);
            QObject::connect(&m_endPoll, &QTimer::timeout, [this] { checkEnded(); });
            m_endPoll.start();
        }
        m_deadline.setSingleShot(true);
        m_deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_deadline, &QTimer::timeout, [this] { deadlinePassed(); });
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_timeout).count();
        m_deadline.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    }

    ~Collector() {
        delete m_outputNotifier;
        delete m_endNotifier;
    }

private:
    void readOnce() {
        char buffer[65536];
        const ssize_t n = ::read(m_output.get(), buffer, sizeof buffer);
        if (n > 0)
            m_data.append(buffer, n);
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            closeOutput();
        finishIfDone();
    }

    void closeOutput() {
        if (m_outputNotifier) m_outputNotifier->setEnabled(false);
        m_output.reset();
    }

    void checkEnded() {
        if (!m_ended) m_ended = hasEnded(m_pid);
        if (m_ended) m_endPoll.stop();
        finishIfDone();
    }

    // SIGTERM to the child's group at the time-out, SIGKILL one second later; then the
    // output is closed and the run finishes with what was read, even when a grandchild
    // outside the group still holds the pipe open.
    void deadlinePassed() {
        if (!m_terminated) {
            ::kill(-m_pid, SIGTERM);
            m_terminated = true;
            m_deadline.start(1000);
            return;
        }
        ::kill(-m_pid, SIGKILL);
        drainAvailable();
        closeOutput();
        finishIfDone(); // else when its end is seen
    }

    // What is already in the pipe when the run is cut short still belongs to the result.
    void drainAvailable() {
        char buffer[65536];
        while (m_output.isValid()) {
            pollfd fd{m_output.get(), POLLIN, 0};
            if (::poll(&fd, 1, 0) <= 0 || (fd.revents & POLLIN) == 0) return;
            const ssize_t n = ::read(m_output.get(), buffer, sizeof buffer);
            if (n <= 0) return;
            m_data.append(buffer, n);
        }
    }

    // Once the output is closed and the child has ended: the wait below then never blocks
    // the main thread (a killed child that takes its time is waited for like any other).
    void finishIfDone() {
        if (m_finished || m_output.isValid()) return;
        if (!m_ended) m_ended = hasEnded(m_pid);
        if (!m_ended) return;
        m_finished = true;
        int waitStatus = 0;
        while (::waitpid(m_pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        if (m_endNotifier) m_endNotifier->setEnabled(false);
        m_endPoll.stop();
        m_deadline.stop();
        auto completion = std::move(m_completion);
        completion(ProcessRunner::Result{ChildProcess::terminationStatus(waitStatus), m_data});
        // Gone on a later turn: this may run inside one of its own notifiers' signals.
        QTimer::singleShot(0, [done = std::move(m_self)] {});
    }

    pid_t m_pid;
    UniqueFd m_output;
    UniqueFd m_pidFd;
    SteadyClock::duration m_timeout;
    ProcessRunner::Completion m_completion;
    std::shared_ptr<Collector> m_self;
    QSocketNotifier* m_outputNotifier = nullptr;
    QSocketNotifier* m_endNotifier = nullptr;
    QTimer m_endPoll;
    QTimer m_deadline;
    QByteArray m_data;
    bool m_ended = false;
    bool m_terminated = false;
    bool m_finished = false;
};

} // namespace

void ProcessRunner::run(const QString& executable, const QStringList& arguments, double timeout,
                        Completion completion) {
    if (!isMainThread()) {
        postToMain([=] { run(executable, arguments, timeout, completion); });
        return;
    }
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
    std::make_shared<Collector>(*pid, std::move(pipe->read), timeout, std::move(completion))
        ->start();
}

} // namespace velmora
