// A long-lived child tied to the app by a lifeline.
//
// The command runs under /bin/sh behind a short script that ends it as soon as the
// wrapper's standard input reaches end of file: when the owner closes the lifeline (the
// write end of that pipe, which the app never writes to) or when the app's process ends
// and the system closes it. The child's output and its end reach the owner on the main
// thread; the owner tells launches apart by a token that it captures in the handlers.
#pragma once

#include "nowplaying/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <sys/types.h>

namespace velmora {

class LifelineStream final {
public:
    // Exactly four lines, no line feed after the last.
    static const QByteArray wrapperScript;

    struct Handlers {
        // Bytes as they were read, in order; main thread.
        std::function<void(QByteArray)> consume;
        // The wrapper's termination status once it has ended; main thread.
        std::function<void(int status)> ended;
    };

    struct Command {
        QString executable;
        QStringList arguments;
        QString shell = QStringLiteral("/bin/sh");
    };

    // Starts the command behind the wrapper. The handlers run only while `owner` still
    // exists; bytes and the end are delivered even after the stream object is gone (the
    // owner's token tells them apart). Fails with the system's description.
    static std::expected<LifelineStream, QString>
    start(const Command& command, std::weak_ptr<void> owner, Handlers handlers);

    LifelineStream(LifelineStream&&) = default;
    LifelineStream& operator=(LifelineStream&&) = default;
    // Ending the stream closes the lifeline; the wrapper then ends the command.
    ~LifelineStream() = default;

    pid_t pid() const { return m_pid; }
    // Closes the lifeline (errors are ignored); the command ends within moments.
    void end() { m_lifeline.reset(); }

private:
    LifelineStream(pid_t pid, UniqueFd lifeline)
        : m_pid(pid)
        , m_lifeline(std::move(lifeline)) {}
    pid_t m_pid = -1;
    UniqueFd m_lifeline;
};

} // namespace velmora
