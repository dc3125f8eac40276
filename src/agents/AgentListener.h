// The app's end of the hook bridge.
//
// The installed hook command connects to a Unix-domain socket, writes one message (the
// agent's name on a line of its own, then the hook's JSON payload) and prints whatever
// the app writes back before closing the connection. The listener accepts those
// connections, frames each message, hands its event to the owner with a reply function
// and closes the connection when the owner answers, when the message is bad, or when a
// time limit passes. It knows nothing of sessions; it moves bytes and enforces limits.
//
// All socket work runs on the main thread's event loop with non-blocking sockets, so a
// slow or silent peer never blocks anything; the time limits run on the given scheduler.
// A connection is read as soon as it is accepted, and an owner that answers at once is
// answered at once, so that most hooks are done within one turn of the event loop.
#pragma once

#include "activity/CodingAgent.h"
#include "agents/AgentEvent.h"
#include "core/Scheduler.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AgentListener final {
    class Private;

public:
    // One hook message: the agent from the first line, the payload after it.
    struct Message {
        CodingAgent agent = CodingAgent::claude;
        QJsonObject payload;
        bool operator==(const Message&) const = default;
    };

    // How a connection whose event reached the owner ended without its answer arriving.
    enum class Undelivered {
        peerClosed,  // the hook went away while its answer was awaited
        timedOut,    // the owner did not answer within answerLimit
        writeFailed, // the answer could not be written whole within replyWriteLimit
    };

    // Answers one connection. Copyable, callable from any thread; from another thread
    // the call hops to the main thread. Only the first call counts: bytes are written and
    // the connection closed; nothing (or empty bytes) closes it without an answer. Calls
    // after the connection has ended do nothing.
    class Reply {
    public:
        void operator()(std::optional<QByteArray> bytes) const;
        // Identifies the connection in onUndelivered.
        quint64 connection() const { return m_connection; }

    private:
        friend class AgentListener::Private;
        Reply(std::weak_ptr<Private> listener, quint64 connection)
            : m_listener(std::move(listener))
            , m_connection(connection) {}
        std::weak_ptr<Private> m_listener;
        quint64 m_connection = 0;
    };

    static constexpr double firstMessageLimit = 3.0; // seconds from acceptance
    static constexpr double answerLimit = 75.0;      // seconds from the message
    static constexpr double replyWriteLimit = 10.0;  // seconds to write an answer whole
    static constexpr qsizetype readSize = 16384;
    static constexpr qsizetype maxBuffered = 1048576; // bytes held without a message
    // The least time between two log lines about connections cut off at maxBuffered.
    static constexpr double tooLongReportPause = 60.0;
    static constexpr qsizetype maxPathBytes = 103;
    // Connections held at once; more wait in the socket's backlog until one ends.
    static constexpr std::size_t maxConnections = 256;
    // How long accepting pauses when the process has no file descriptor left.
    static constexpr double acceptPause = 1.0;
    // A hook event after a quiet spell is logged as it comes; those that follow within this
    // many seconds are counted and logged as one line when the period ends.
    static constexpr double eventLogPeriod = 10.0;

    explicit AgentListener(Scheduler& scheduler, QString path = socketPath());
    // Stops accepting and removes the socket file (unless another process has bound that
    // path since). Accepted connections still get their answers and time limits; the
    // owner hears nothing more from them.
    ~AgentListener();
    AgentListener(const AgentListener&) = delete;
    AgentListener& operator=(const AgentListener&) = delete;

    // "agents.sock" in the app's data folder.
    static QString socketPath();
    // The message that `data` holds, or nothing when it holds no whole message yet or
    // no message at all. (The listener itself reads only the event's fields of a payload:
    // HookMessage.)
    static std::optional<Message> message(const QByteArray& data);

    // Binds the socket and begins accepting. Failures are logged and leave the listener
    // silent; there is no retry. A socket at the path that another process still listens
    // on (another instance of the app) is left to it: this listener stays silent.
    void start();
    // Stops accepting and removes the socket file if it is still the one this listener
    // bound: a newer instance of the app may have bound the path since. Accepted
    // connections finish on their own (their answers and time limits still apply).
    void stop();
    bool isListening() const;
    const QString& path() const;

    // Called on the main thread once per connection whose message made an event.
    std::function<void(const AgentEvent&, Reply)> onEvent;
    // Optional: whether the owner answers the hooks of an event name ("hook_event_name")
    // with nothing, whatever else happens. Those hooks are answered as soon as their
    // messages are whole; their events reach onEvent afterwards (with a reply that does
    // nothing), and while more hooks wait to be accepted, only once those are answered
    // too, in the order they came.
    std::function<bool(QAnyStringView hookEventName)> answeredWithNothing;
    // Called on the main thread when such a connection ends without its answer.
    std::function<void(quint64 connection, Undelivered why)> onUndelivered;

private:
    std::shared_ptr<Private> d;
};

} // namespace velmora
