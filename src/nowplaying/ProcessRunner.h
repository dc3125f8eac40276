// Runs a short command to completion, with a time-out that really bounds the wait.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora {

class ProcessRunner final {
public:
    struct Result {
        // The exit code, or the number of the signal that ended the child (0 is success).
        std::int32_t status = 0;
        // Everything the child wrote to standard output, unchanged.
        QByteArray output;
        bool operator==(const Result&) const = default;
    };
    using Completion = std::function<void(std::optional<Result>)>;

    ProcessRunner() = delete;

    // Runs `executable` with `arguments` (each passed as it is, never through a shell);
    // standard error goes to the null device, standard input stays the app's own.
    // `completion` runs once, on the main thread: with no result when the executable
    // cannot be started, otherwise once the child has ended and its output is closed.
    // The run is followed on the main thread's event loop, woken only by the child.
    //
    // At `timeout` seconds the child's process group gets SIGTERM, one second later
    // SIGKILL; then the output pipe is closed and the run finishes with what was read,
    // even when a grandchild outside the group still holds the pipe open.
    static void run(const QString& executable, const QStringList& arguments, double timeout,
                    Completion completion);
};

} // namespace velmora
