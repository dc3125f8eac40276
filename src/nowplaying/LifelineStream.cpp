/*
 * Runs a command behind a shell wrapper, with one pipe for its output and another as the lifeline.
 * Two detached threads block in read() and waitpid() and post their results to the main thread,
 * where the handlers run. They post independently, so the end may be reported before the last
 * bytes. Neither thread refers to the stream object, which holds only the pid and the lifeline.
 */
#include "nowplaying/LifelineStream.h"

#include "core/MainThread.h"
#include "nowplaying/ChildProcess.h"

#include <cerrno>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora {

// Descriptor 3 keeps the lifeline readable, because a non-interactive shell gives background
// commands /dev/null as standard input. `wait` comes last so that the wrapper exits with the
// command's status; a command ended by SIGTERM shows as 128 + 15 = 143.
const QByteArray LifelineStream::wrapperScript =
    QByteArrayLiteral("exec 3<&0\n"
                      "\"$0\" \"$@\" & child=$!\n"
                      "( read -r _ <&3; kill \"$child\" 2>/dev/null ) &\n"
                      "wait \"$child\"");

namespace {

// Runs `fn` on the main thread while the owner exists.
void postIfAlive(const std::weak_ptr<void>& owner, std::function<void()> fn) {
    // The owner is checked when the function runs, not when it is posted, so work still queued
    // when the owner goes away is dropped.
    postToMain([owner, fn = std::move(fn)] {
        if (owner.lock()) fn();
    });
}

// End of file comes only when no write end is open any more, which is why start() closes the app's
// copy. A chunk may stop in the middle of a line.
void readUntilEnd(UniqueFd output, std::weak_ptr<void> owner,
                  std::function<void(QByteArray)> consume) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // The bytes are copied because the next read overwrites the buffer while this post may
        // still be queued.
        postIfAlive(owner, [consume, bytes = QByteArray(buffer, n)] { consume(bytes); });
    }
}

void waitForEnd(pid_t pid, std::weak_ptr<void> owner, std::function<void(int)> ended) {
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    const int status = ChildProcess::terminationStatus(waitStatus);
    postIfAlive(owner, [ended, status] { ended(status); });
}

} // namespace

std::expected<LifelineStream, QString>
LifelineStream::start(const Command& command, std::weak_ptr<void> owner, Handlers handlers) {
    auto output = ChildProcess::makePipe();
    if (!output) return std::unexpected(output.error());
    auto input = ChildProcess::makePipe();
    if (!input) return std::unexpected(input.error());

    QStringList shellArguments{QStringLiteral("-c"), QString::fromUtf8(wrapperScript),
                               command.executable};
    shellArguments += command.arguments;
    auto pid = ChildProcess::spawn(
        {command.shell, shellArguments, input->read.get(), output->write.get()});
    // The child holds its own copies now; the app keeps only the read end of the output
    // and the lifeline.
    output->write.reset();
    input->read.reset();
    if (!pid) return std::unexpected(pid.error());

    std::thread(readUntilEnd, std::move(output->read), owner, std::move(handlers.consume)).detach();
    std::thread(waitForEnd, *pid, owner, std::move(handlers.ended)).detach();
    return LifelineStream(*pid, std::move(input->write));
}

} // namespace velmora
