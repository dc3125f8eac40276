/*
 * Runs an AgentListener on a real Unix socket and checks what a hook on the other end sees: its
 * answer, an empty end, a refusal or a wait. The fixture's start() stores each event with its
 * Reply at the same index, deliver() sends a message and blocks until its event is recorded, and a
 * test then answers through the stored Reply and reads the result from the client. Socket traffic
 * needs the event loop, which waitUntil() and processPostedEvents() run, while time limits and log
 * pauses move only when the test advances the ManualScheduler. The listener must therefore be
 * started before deliver() is called, and bytes must have been read before the clock is moved past
 * a limit.
 */
#include "agents/AgentListener.h"
#include "core/MainThread.h"
#include "support/FilesystemUser.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include "HookClient.h"
#include "LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace velmora;
using Undelivered = AgentListener::Undelivered;

namespace {

// The agent line, a newline, then one JSON object. Nothing follows the closing brace, so dropping
// the last byte leaves an incomplete message; the three-second test relies on that.
const QByteArray stop =
    R"(claude
{"hook_event_name": "Stop", "session_id": "s-1", "last_assistant_message": "All done."})";

class AgentListenerTest : public testing::Test {
protected:
    // Declared before the listener that is built on it, so that it is destroyed after it.
    test::ManualScheduler scheduler;
    QString path = test::home() + "/data/Velmora/agents.sock";
    std::unique_ptr<AgentListener> listener;
    std::vector<AgentEvent> events;
    // Kept in step with `events`: replies[i] answers events[i]. A test that clears one must clear
    // the other.
    std::vector<AgentListener::Reply> replies;
    std::vector<bool> onMainThread;
    // The connection number here is compared with Reply::connection(), which ties a report to the
    // event it belongs to.
    std::vector<std::pair<quint64, Undelivered>> undelivered;

    // Does not check that listening succeeded, so tests that expect a refusal, or don't care, call
    // this overload. The callbacks are in place before the listener starts, so no event can come
    // without an owner.
    void start(const QString& at) {
        listener = std::make_unique<AgentListener>(scheduler, at);
        listener->onEvent = [this](const AgentEvent& event, AgentListener::Reply reply) {
            events.push_back(event);
            replies.push_back(reply);
            onMainThread.push_back(isMainThread());
        };
        listener->onUndelivered = [this](quint64 connection, Undelivered why) {
            undelivered.emplace_back(connection, why);
        };
        listener->start();
    }
    // A failed ASSERT here returns only from this helper, not from the test that called it.
    void start() {
        start(path);
        ASSERT_TRUE(listener->isListening());
    }

    // The owner heard once that event `index` went unanswered, and a late answer to it
    // changes nothing.
    void expectOnlyUndelivered(Undelivered why, std::size_t index = 0) {
        // Exactly one entry is expected, so a second report for the same connection fails the
        // compare just as a missing one does.
        const decltype(undelivered) expected{{replies.at(index).connection(), why}};
        EXPECT_EQ(undelivered, expected);
        replies[index](QByteArray("too late"));
        test::processPostedEvents();
        EXPECT_EQ(undelivered, expected);
    }

    // Connects, sends `bytes` and waits for the event.
    std::unique_ptr<test::HookClient> deliver(const QByteArray& bytes = stop) {
        // The caller must keep the returned client if it wants to read the answer. Callers that
        // drop it care only about the event.
        auto client = std::make_unique<test::HookClient>(path);
        EXPECT_TRUE(client->isConnected());
        // Counted before sending, so that the wait is for this message's event even when earlier
        // ones are already recorded.
        const auto before = events.size();
        client->send(bytes);
        EXPECT_TRUE(test::waitUntil([&] { return events.size() > before; }));
        return client;
    }
};

// Uses lstat, so a link is reported as a link and not as its target. The struct starts zeroed: a
// path that doesn't exist gives mode 0, which is no socket and has no permission bits.
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

} // namespace

// A socket file at `path` that nothing listens on any more, as a crashed run leaves it.
void leaveStaleSocket(const QString& path) {
    // bind() creates the file and close() does not remove it, so what remains is a socket file on
    // which a connect is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed, so that the bytes after the copied path end it with a NUL.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
}

TEST_F(AgentListenerTest, ListensOnAPrivateSocketThatReplacesALeftoverFile) {
    // Both rounds use the same path. The second can bind its stale socket there only because
    // stop() removed the file of the first.
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a stale socket" : "a plain file");
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (socket) {
            leaveStaleSocket(path);
        } else {
            QFile leftover(path);
            ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        }

        start();
        EXPECT_TRUE(S_ISSOCK(modeOf(path)));
        // The mask drops the file type bits. Only the owner may open the socket or enter its
        // folder, yet the delivery below shows that the user's own hooks still get through.
        EXPECT_EQ(modeOf(path) & 0777, 0600u);
        EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()) & 0777, 0700u);
        deliver();

        listener->stop();
        EXPECT_FALSE(listener->isListening());
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(test::HookClient(path).isConnected());
    }
}

// Only the app's own folder is made private: a link at its name is not followed to the
// folder it names, and another user's folder keeps its mode.
TEST_F(AgentListenerTest, MakesOnlyAFolderOfTheUsersOwnPrivate) {
    const QString folder = QFileInfo(path).absolutePath();
    const QString elsewhere = test::home() + "/elsewhere";
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link to a folder of the user's" : "another user's folder");
        // With a link, the folder to watch is the one it points to; otherwise it is the app folder
        // itself, given to another user. Either way it starts at 0755, so a listener that made it
        // private would show as 0700.
        const QString target = link ? elsewhere : folder;
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
        // The link takes the folder's own name, so only the parent of that name is created first.
        if (link)
            ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()) && QFile::link(elsewhere, folder));
        else
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), test::FilesystemUser::nobody,
                              test::FilesystemUser::nobody),
                      0);

        start(path);
        EXPECT_EQ(modeOf(target) & 0777, 0755u);
        // The listener goes before its folder does. QFile::remove() takes away the link and not
        // its target, which frees the name for the real folder of the second round.
        listener.reset();
        ASSERT_TRUE(link ? QFile::remove(folder) : QDir(folder).removeRecursively());
    }
}

// A second instance of the app finds the first one's socket live: it leaves it alone and
// says so, and the hooks go on reaching the first one, after the second has quit too.
TEST_F(AgentListenerTest, ASecondListenerLeavesALiveSocketToTheFirst) {
    start();
    test::LogCapture log;
    {
        AgentListener second(scheduler, path);
        // Answers differently from the first listener, so a hook that reached the wrong one would
        // be seen in the text it reads.
        second.onEvent = [](const AgentEvent&, AgentListener::Reply reply) {
            reply(QByteArray("second"));
        };
        second.start();
        EXPECT_FALSE(second.isListening());
        EXPECT_EQ(log.lines.filter("Agent socket: another process listens at " + path).size(), 1)
            << log.lines.join('\n').toStdString();
        // Sent while the second listener still exists; the same exchange is repeated after its
        // destructor has run.
        auto client = deliver();
        ASSERT_EQ(replies.size(), 1u);
        replies.back()(QByteArray("first"));
        EXPECT_EQ(client->readToEnd(), QByteArray("first"));
    }
    EXPECT_TRUE(S_ISSOCK(modeOf(path))) << "the second one's end takes nothing away";
    auto client = deliver();
    ASSERT_EQ(replies.size(), 2u);
    replies.back()(QByteArray("first"));
    EXPECT_EQ(client->readToEnd(), QByteArray("first"));
}

// Builds a path of an exact byte length by padding the folder name. With a home of 20 bytes and
// length 103, the 12 bytes of "/agents.sock" leave 103 - 20 - 1 - 12 = 70 letters, and 20 + 1 + 70
// + 12 is 103 again. The ASSERT on the encoded size guards that sum.
TEST_F(AgentListenerTest, SocketPathMayHaveAtMost103Bytes) {
    for (qsizetype length : {103, 104}) {
        const QString name = QStringLiteral("/agents.sock");
        const QString folder =
            test::home() + "/" + QString(length - test::home().size() - 1 - name.size(), 'p');
        const QString at = folder + name;
        ASSERT_EQ(QFile::encodeName(at).size(), length);
        test::LogCapture log;
        // The overload without the listening check, since the 104-byte path must be refused: no
        // socket file appears and the log names the path.
        start(at);
        EXPECT_EQ(listener->isListening(), length == 103) << length;
        EXPECT_EQ(QFileInfo::exists(at), length == 103) << length;
        EXPECT_EQ(log.contains("Agent socket: can't listen at " + at), length == 104);
    }
}

// Needs no socket or fixture, as message() is called on the class itself. It gives nothing both
// for bytes that may still become a message and for bytes that never can; the connection tests
// below show that both kinds are held until the time limit.
TEST(AgentListenerMessage, FramesTheAgentLineAndOneJSONObject) {
    struct Case {
        QByteArray data;
        std::optional<CodingAgent> agent;
    };
    // Blanks after the agent name are accepted, Unicode ones included, but not a carriage return;
    // after the object, line ends of either kind are fine. The name is case-sensitive, the payload
    // must be an object, and a second value or a stray letter after it spoils the message. In the
    // last case the hex escape ends before the "u", which is no hex digit, so it puts one byte
    // that is invalid UTF-8 into the name.
    const Case cases[] = {
        {"claude\n{\"a\": 1}", CodingAgent::claude},
        {" \tcodex\u00a0\u3000\t\n{}\n  \r\n", CodingAgent::codex},
        {"claude", std::nullopt},
        {"claude\n", std::nullopt},
        {"claude\n{\"a\": ", std::nullopt},
        {"claude\r\n{}", std::nullopt},
        {"Claude\n{}", std::nullopt},
        {"claude\n[1, 2]", std::nullopt},
        {"claude\n\"text\"", std::nullopt},
        {"claude\n{} {}", std::nullopt},
        {"claude\n{}x", std::nullopt},
        {"cla\xffude\n{}", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto message = AgentListener::message(c.data);
        EXPECT_EQ(message.has_value(), c.agent.has_value()) << c.data.toStdString();
        if (message && c.agent) {
            EXPECT_EQ(message->agent, *c.agent);
        }
    }
    EXPECT_EQ(AgentListener::message("codex\n{\"k\": [1]}")->payload,
              QJsonObject({{"k", QJsonArray{1}}}));
}

TEST_F(AgentListenerTest, DeliversAnEventSentInPiecesAndWritesTheReplyFromAnyThread) {
    start();
    test::HookClient client(path);
    // The cuts fall inside the agent name ("cla") and inside the key "hook_event_name", so no
    // piece can be parsed alone. They are sent at 0, 1.4 and 2.8 s on the scheduler's clock.
    const auto split = {stop.left(3), stop.mid(3, 20), stop.mid(23)};
    for (const QByteArray& piece : split) {
        client.send(piece);
        scheduler.advance(1.4); // the pieces arrive within the first 3 s
    }
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 1; }));
    // One entry means one callback, and it ran on the main thread.
    EXPECT_EQ(onMainThread, std::vector<bool>{true});
    EXPECT_EQ(events[0].agent, CodingAgent::claude);
    EXPECT_EQ(events[0].session, "s-1");
    EXPECT_EQ(events[0].kind, AgentEvent::Kind(AgentEvent::Finished{"All done."}));

    // The Reply is copied into the thread, and the join means that the call has returned before
    // the client starts to read.
    std::thread([reply = replies[0]] { reply(QByteArray(R"({"decision": "block"})")); }).join();
    EXPECT_EQ(client.readToEnd(), QByteArray(R"({"decision": "block"})"));
    EXPECT_TRUE(undelivered.empty());
}

TEST_F(AgentListenerTest, ClosesWithoutAnswerWhenNoMessageArrivesWithinThreeSeconds) {
    start();
    // An agent line alone, a carriage return before the newline, an array in place of an object,
    // and a message short of its last brace. None is closed early as hopeless; they run into the
    // same limit.
    const QByteArray cases[] = {
        "claude\n",
        "claude\r\n{\"hook_event_name\": \"Stop\"}",
        "claude\n[{\"hook_event_name\": \"Stop\"}]",
        stop.left(stop.size() - 1),
    };
    for (const QByteArray& bytes : cases) {
        // The limit counts from acceptance: later bytes do not extend it.
        test::HookClient client(path);
        // Four bytes go at 0 s and the rest at 2.0 s. The connection is still open at 2.9 s and
        // ends at 3.0 s; had the second send restarted the limit, it would have stayed open until
        // 5.0 s.
        client.send(bytes.left(4));
        scheduler.advance(2.0);
        client.send(bytes.mid(4));
        // The later bytes must have reached the listener before the clock moves, or the test would
        // not show that they leave the limit alone.
        client.waitUntilRead();
        scheduler.advance(0.9);
        EXPECT_FALSE(client.isEnded()) << bytes.toStdString();
        scheduler.advance(0.1);
        EXPECT_EQ(client.readToEnd(), QByteArray()) << bytes.toStdString();
    }
    EXPECT_TRUE(events.empty());
}

// The clock is never advanced here, so neither end can come from the three-second limit. The first
// peer stops sending before its message is whole; the second sends a whole message whose hook name
// yields no event. The owner hears of neither, not even as undelivered.
TEST_F(AgentListenerTest, ClosesAtOnceWhenThePeerEndsOrTheMessageMakesNoEvent) {
    start();
    {
        test::HookClient client(path);
        client.send(stop.left(10));
        client.shutdownSending();
        EXPECT_EQ(client.readToEnd(), QByteArray());
    }
    {
        test::HookClient client(path);
        client.send("codex\n{\"hook_event_name\": \"PreToolUse\"}");
        EXPECT_EQ(client.readToEnd(), QByteArray());
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(undelivered.empty());
}

TEST_F(AgentListenerTest, HoldsAtMostOneMebibyteWithoutAMessageAndSaysSo) {
    start();
    test::LogCapture log;
    const auto cutOff = [&] { return log.lines.filter("more than 1048576 bytes"); };
    // Both fill the buffer to exactly the limit, which is still allowed: one without any newline,
    // the other with the 7 bytes of "claude\n" plus maxBuffered - 7 blanks. The single byte sent
    // afterwards crosses it.
    const QByteArray cases[] = {
        QByteArray(AgentListener::maxBuffered, 'x'),
        "claude\n" + QByteArray(AgentListener::maxBuffered - 7, ' '),
    };
    for (const QByteArray& bytes : cases) {
        test::HookClient client(path);
        ASSERT_TRUE(client.send(bytes));
        ASSERT_TRUE(client.waitUntilRead());
        EXPECT_FALSE(client.isEnded());
        client.send(" ");
        EXPECT_EQ(client.readToEnd(), QByteArray());
    }
    // Two connections were cut off. The first was logged at once with a count of 1, and the second
    // waits for the pause to end.
    ASSERT_EQ(cutOff().size(), 1) << "the second within a minute is only counted";
    EXPECT_TRUE(cutOff()[0].contains("closed 1 connection(s)"));
    // What was counted is said when the pause ends, with no later one needed.
    scheduler.advance(AgentListener::tooLongReportPause);
    ASSERT_EQ(cutOff().size(), 2);
    EXPECT_TRUE(cutOff()[1].contains("closed 1 connection(s)"));
    scheduler.advance(AgentListener::tooLongReportPause);
    EXPECT_EQ(cutOff().size(), 2) << "nothing more to say";
    // The previous pause ended with nothing to report, so this cut-off is logged at once again.
    // Here the bytes beyond the limit come in one send instead of after a stop at it.
    test::HookClient client(path);
    client.send(QByteArray(AgentListener::maxBuffered + 1, 'x'));
    EXPECT_EQ(client.readToEnd(), QByteArray());
    ASSERT_EQ(cutOff().size(), 3);
    EXPECT_TRUE(cutOff()[2].contains("closed 1 connection(s)"));
}

TEST_F(AgentListenerTest, TellsTheOwnerWhenAWaitingHookGoesAway) {
    start();
    auto client = deliver();
    // A full close, unlike the end of sending alone in the next test, means that nobody is left to
    // read an answer.
    client->close();
    ASSERT_TRUE(test::waitUntil([&] { return !undelivered.empty(); }));
    expectOnlyUndelivered(Undelivered::peerClosed);
}

TEST_F(AgentListenerTest, APeerThatEndsItsSendingSideOrSendsMoreStillGetsItsAnswer) {
    start();
    auto client = deliver();
    // Once the event is delivered, further bytes from the peer neither make a second event nor
    // disturb the answer.
    client->send("more bytes, never read");
    client->shutdownSending();
    test::processPostedEvents();
    EXPECT_TRUE(undelivered.empty());
    replies[0](QByteArray("answer"));
    EXPECT_EQ(client->readToEnd(), QByteArray("answer"));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(AgentListenerTest, AnOwnerThatNeverAnswersIsCutOffAfter75Seconds) {
    start();
    auto client = deliver();
    // Still open at 74.9 s and closed at 75.0 s. The 5 s more after that give a second report the
    // chance to appear, which expectOnlyUndelivered() would catch.
    scheduler.advance(74.9);
    EXPECT_FALSE(client->isEnded());
    scheduler.advance(0.1);
    EXPECT_EQ(client->readToEnd(), QByteArray());
    scheduler.advance(5.0);
    expectOnlyUndelivered(Undelivered::timedOut);
}

TEST_F(AgentListenerTest, OnlyTheFirstAnswerCounts) {
    start();
    auto first = deliver();
    replies[0](QByteArray("first"));
    replies[0](QByteArray("second"));
    EXPECT_EQ(first->readToEnd(), QByteArray("first"));

    auto silent = deliver();
    // nullopt is an answer too: it ends the connection without bytes and uses up the Reply, so the
    // text that follows is dropped. Neither dropped answer is reported as undelivered.
    replies[1](std::nullopt);
    replies[1](QByteArray("after nothing"));
    EXPECT_EQ(silent->readToEnd(), QByteArray());
    EXPECT_TRUE(undelivered.empty());
}

TEST_F(AgentListenerTest, WritesALongAnswerWholeOrTellsTheOwnerItFailed) {
    start();
    // 8 MiB is far more than a Unix socket buffers by default, so the answer can be finished only
    // while the peer reads. The differing last byte shows that the end arrived in its place.
    QByteArray answer(8 * 1024 * 1024, 'a');
    answer.back() = 'z';
    auto reader = deliver();
    replies[0](answer);
    EXPECT_EQ(reader->readToEnd(), answer);
    EXPECT_TRUE(undelivered.empty());

    // This client never reads, so the write gets stuck. Nothing is reported 0.1 s before
    // replyWriteLimit, and the failure comes when it is reached.
    auto stalled = deliver();
    replies[1](answer);
    // Lets the listener take up the answer before the clock moves.
    test::processPostedEvents();
    scheduler.advance(AgentListener::replyWriteLimit - 0.1);
    EXPECT_TRUE(undelivered.empty());
    scheduler.advance(0.1);
    expectOnlyUndelivered(Undelivered::writeFailed, 1);
}

TEST_F(AgentListenerTest, LogsOnlyTheAgentAndTheKindOfEvent) {
    start();
    test::LogCapture log;
    deliver(R"(codex
{"hook_event_name": "PermissionRequest", "session_id": "s-9", "cwd": "/home/a/secret-project",
 "tool_input": {"command": "curl -H 'Authorization: hunter2' example.org"}})");
    EXPECT_TRUE(log.contains("codex needsInput"));
    // These come from the session id, the working directory and the tool input. Only the agent and
    // the event kind, "codex needsInput", may reach the log.
    for (const char* secret : {"hunter2", "secret-project", "s-9", "curl"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(AgentListenerTest, AcceptedConnectionsOutliveTheListener) {
    start();
    auto client = deliver();
    // Removes the socket file, so no new hook can connect, but the accepted connection lives on
    // and its Reply works without the listener.
    listener.reset();
    EXPECT_FALSE(QFileInfo::exists(path));

    replies[0](QByteArray("still answered"));
    EXPECT_EQ(client->readToEnd(), QByteArray("still answered"));
}

TEST_F(AgentListenerTest, RefusesPeersOfAnotherUser) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    start();
    // Open the way for the other user, so that only the credential check stands.
    for (const QString& folder :
         {test::home(), test::home() + "/data", QFileInfo(path).absolutePath()})
        ::chmod(QFile::encodeName(folder).constData(), 0711);
    ::chmod(QFile::encodeName(path).constData(), 0666);
    test::LogCapture log;
    // Built before the fork, because encoding the path allocates memory, which a child forked from
    // a process with threads must not do.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    const pid_t child = ::fork();
    if (child == 0) { // only system calls here: the parent has threads
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The user changes before connect(), as the peer credentials of a Unix socket are those
        // held at connect time. _exit() then leaves without running the exit handlers of the test
        // program copied by the fork.
        const bool connected =
            ::setuid(65534) == 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::_exit(connected ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Status 0 means that the kernel let the other user connect, so the refusal logged below is
    // the listener's own decision and not a matter of file permissions.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(
        test::waitUntil([&] { return log.contains("refused a connection from user 65534"); }));
    EXPECT_TRUE(events.empty());
}

TEST_F(AgentListenerTest, LeavesASocketFileThatAnotherListenerBoundSince) {
    start();
    // The file is taken away from under this listener, and another one binds the path.
    ASSERT_TRUE(QFile::remove(path));
    // Binds the same path while the older listener still believes that it owns it. Its distinct
    // answer shows later which of the two a hook reaches.
    AgentListener newer(scheduler, path);
    std::vector<AgentEvent> newerEvents;
    newer.onEvent = [&](const AgentEvent& event, AgentListener::Reply reply) {
        newerEvents.push_back(event);
        reply(QByteArray("newer"));
    };
    newer.start();
    ASSERT_TRUE(newer.isListening());

    // Both stop() and the destructor are tried, since either could remove the file by its path
    // alone, which by now belongs to the newer listener.
    listener->stop();
    listener.reset();
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    test::HookClient client(path);
    ASSERT_TRUE(client.isConnected());
    client.send(stop);
    EXPECT_EQ(client.readToEnd(), QByteArray("newer"));
    EXPECT_EQ(newerEvents.size(), 1u);

    newer.stop();
    EXPECT_FALSE(QFileInfo::exists(path)) << "its own file goes";
}

TEST_F(AgentListenerTest, AnOwnerAnsweringAtOnceIsAnsweredWithinTheTurnOfTheEventLoop) {
    // Set up by hand instead of through start(), because this owner answers inside the callback
    // and stores no Reply.
    listener = std::make_unique<AgentListener>(scheduler, path);
    listener->onEvent = [&](const AgentEvent& event, AgentListener::Reply reply) {
        events.push_back(event);
        reply(QByteArray("at once"));
    };
    listener->start();
    // The second message is about 500 kB, under the limit of 1 MiB but too long to count on a
    // single read: blanks before the object and a long prompt inside it.
    for (const QByteArray& message : {stop, "codex\n" + QByteArray(300000, ' ') + R"({
        "hook_event_name": "UserPromptSubmit", "prompt": ")" +
                                                QByteArray(200000, 'p') + "\"}"}) {
        test::HookClient client(path);
        client.send(message);
        EXPECT_EQ(client.readToEnd(), QByteArray("at once"));
    }
    ASSERT_EQ(events.size(), 2u);
    // A prompt of 200000 letters is cut to 139 plus an ellipsis, 140 characters in total.
    EXPECT_EQ(events[1].prompt, QString(139, 'p') + QChar(0x2026));
    // Only the log line that counts the second event waits, for the end of its period.
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "nothing was left waiting";
    scheduler.advance(AgentListener::eventLogPeriod);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// A message that is whole when its connection is accepted is answered like any other:
// the hook reads its answer and then a clean end, never a reset, whether the answer
// comes at once or later, has bytes or none, or the message makes no event.
TEST_F(AgentListenerTest, AWholeMessageEndsWithTheAnswerAndACleanEnd) {
    start();
    const QByteArray noEvent = R"(claude
{"hook_event_name": "PreToolUse", "session_id": "s-2"})";
    test::HookClient first(path), second(path), third(path), fourth(path);
    // All are sent before the listener runs.
    for (auto* client : {&first, &second, &third})
        ASSERT_TRUE(client->send(stop));
    ASSERT_TRUE(fourth.send(noEvent));
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 3; }));
    // Answered in another order than the events came, so an answer has to follow its own
    // connection and not the order of arrival.
    replies[1](QByteArray("second"));
    replies[2](std::nullopt);
    replies[0](QByteArray("first"));
    EXPECT_EQ(first.readToEnd(), QByteArray("first"));
    EXPECT_EQ(second.readToEnd(), QByteArray("second"));
    EXPECT_EQ(third.readToEnd(), QByteArray());
    EXPECT_EQ(fourth.readToEnd(), QByteArray());
    // On Linux, closing a Unix socket that still holds unread bytes gives the peer ECONNRESET
    // instead of a plain end. Zero shows that the hook saw no such error.
    for (auto* client : {&first, &second, &third, &fourth})
        EXPECT_EQ(client->endError(), 0) << std::strerror(client->endError());
    EXPECT_TRUE(undelivered.empty());
}

// Hooks that keep coming while the one before is handled are answered one after the
// other in one turn; their sockets are ended after that (some along the way when there
// are many), each with a clean end, and none is left open.
TEST_F(AgentListenerTest, HooksAnsweredInOneTurnAllEndCleanlyAndNoSocketStaysOpen) {
    // Sockets, pipes and devices are listed only with QDir::System. The descriptor that reads the
    // folder may be counted too, but equally in both calls, so the two counts can be compared.
    const auto openDescriptors = [] {
        return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size();
    };
    std::vector<std::unique_ptr<test::HookClient>> clients;
    const auto connectNext = [&] {
        // The session is numbered by the clients that exist before this one is added: "s-0" for
        // the first, up to "s-39".
        QByteArray message = stop;
        message.replace("s-1", "s-" + QByteArray::number(qsizetype(clients.size())));
        clients.push_back(std::make_unique<test::HookClient>(path));
        EXPECT_TRUE(clients.back()->sendAtOnce(message));
    };
    listener = std::make_unique<AgentListener>(scheduler, path);
    listener->onEvent = [&](const AgentEvent& event, AgentListener::Reply reply) {
        events.push_back(event);
        reply(event.session.toUtf8());
        // Runs inside the callback: event s-0 connects client s-1, and so on, until the 40th
        // client exists and the chain ends.
        if (clients.size() < 40) connectNext(); // the next hook is there before this ends
    };
    listener->start();
    // Lets the start settle, so that the first count includes what the listener itself keeps open.
    test::processPostedEvents();
    const auto before = openDescriptors();
    connectNext();
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 40; }));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        // The owner echoes the session, so an answer that went to the wrong connection would show.
        EXPECT_EQ(clients[i]->readToEnd(), "s-" + QByteArray::number(qsizetype(i)));
        EXPECT_EQ(clients[i]->endError(), 0) << i << ": " << std::strerror(clients[i]->endError());
    }
    clients.clear();
    EXPECT_EQ(openDescriptors(), before);
}

// Events that the owner answers with nothing have their hooks answered before the owner
// hears of them; the owner still hears of every event once, in the order they came,
// and a Stop waits for its owner's answer as before.
TEST_F(AgentListenerTest, EventsAnsweredWithNothingAreAnsweredFirstAndStillReachTheOwnerInOrder) {
    start();
    // Asked with the hook's name; true means that its hook may be ended with an empty answer
    // without waiting for the owner. Set after start() but before the event loop runs, so it
    // applies to the messages sent below.
    listener->answeredWithNothing = [](QAnyStringView name) { return name != u"Stop"; };
    const auto working = [](const char* session) {
        return QByteArray("codex\n{\"hook_event_name\": \"UserPromptSubmit\", \"session_id\": \"") +
               session + "\"}";
    };
    QByteArray stopOfS2 = stop;
    stopOfS2.replace("s-1", "s-2");
    test::HookClient w0(path), w1(path), s2(path), w3(path), w4(path);
    // All are sent before the listener runs; the last comes in pieces.
    ASSERT_TRUE(w0.sendAtOnce(working("s-0")));
    ASSERT_TRUE(w1.sendAtOnce(working("s-1")));
    ASSERT_TRUE(s2.sendAtOnce(stopOfS2));
    ASSERT_TRUE(w3.sendAtOnce(working("s-3")));
    ASSERT_TRUE(w4.sendAtOnce(working("s-4").left(20)));
    // Four events while the Stop is unanswered: the waiting s-2 does not hold back s-3, and the
    // fifth message is still short of its end.
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 4; }));
    ASSERT_TRUE(w4.send(working("s-4").mid(20)));
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 5; }));
    std::vector<std::string> sessions;
    for (const AgentEvent& event : events)
        sessions.push_back(event.session.toStdString());
    EXPECT_EQ(sessions, (std::vector<std::string>{"s-0", "s-1", "s-2", "s-3", "s-4"}));

    // The owner has not answered, yet every hook but the Stop has its empty answer.
    for (auto* client : {&w0, &w1, &w3, &w4}) {
        EXPECT_EQ(client->readToEnd(), QByteArray());
        EXPECT_EQ(client->endError(), 0) << std::strerror(client->endError());
    }
    // The Stop was third in line and is the only one still open. Its later answer shows that the
    // late replies to the others had no effect on it.
    EXPECT_FALSE(s2.isEnded());
    for (std::size_t i : {0, 1, 3, 4})
        replies[i](QByteArray("too late")); // does nothing
    replies[2](QByteArray("go on"));
    EXPECT_EQ(s2.readToEnd(), QByteArray("go on"));
    EXPECT_TRUE(undelivered.empty());
}

TEST_F(AgentListenerTest, HoldsAtMostMaxConnectionsAndLetsTheRestWaitInTheBacklog) {
    start();
    std::vector<std::unique_ptr<test::HookClient>> silent;
    for (std::size_t i = 0; i < AgentListener::maxConnections; ++i) {
        silent.push_back(std::make_unique<test::HookClient>(path));
        ASSERT_TRUE(silent.back()->isConnected()) << i;
        test::processPostedEvents(); // accepted, so that the backlog stays empty
    }
    // The kernel completes a connect as soon as the backlog has room, so being connected does not
    // mean that the listener has accepted it.
    test::HookClient waiting(path);
    ASSERT_TRUE(waiting.isConnected()) << "in the backlog";
    waiting.send(stop);
    for (int i = 0; i < 20; ++i)
        test::processPostedEvents();
    EXPECT_TRUE(events.empty()) << "not accepted while the listener is full";

    // One place becomes free, and the waiting connection is accepted with the message it sent long
    // before.
    silent.front()->close();
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 1; }));
    replies[0](QByteArray("answer"));
    EXPECT_EQ(waiting.readToEnd(), QByteArray("answer"));

    // The silent ones still run out of time as usual, which makes room again.
    scheduler.advance(AgentListener::firstMessageLimit);
    for (auto& client : silent)
        if (client->isConnected()) client->close();
    test::HookClient later(path);
    later.send(stop);
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
}

TEST_F(AgentListenerTest, PausesAcceptingWhenOutOfFileDescriptorsAndLogsOnce) {
    start();
    // Walk the listener's paths once first: with no descriptor left, the sanitizers' own
    // first look at an object's type would fail (it needs a pipe).
    {
        test::HookClient early(path);
        early.send(stop.left(10));
        early.send(stop.mid(10));
        ASSERT_TRUE(test::waitUntil([&] { return events.size() == 1; }));
        replies[0](std::nullopt);
        EXPECT_EQ(early.readToEnd(), QByteArray());
        // Both are cleared together, so that index 0 below means the event sent during the
        // shortage.
        events.clear();
        replies.clear();
    }
    test::LogCapture log;
    test::HookClient client(path); // its socket is made before the descriptors run out
    // Lower the limit and use up what is left of it, so that accept() fails with EMFILE.
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    // dup() returns the lowest free number, which marks where the free descriptors start. A probe
    // of 30 gives a limit of 46: numbers up to 45 can still be handed out, and the loop takes them
    // until dup() fails.
    const int probe = ::dup(0);
    ASSERT_GE(probe, 0);
    rlimit lowered = original;
    lowered.rlim_cur = rlim_t(probe) + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Holds the probe as well, so that the clean-up closes it with the others.
    std::vector<int> used{probe};
    for (int fd; (fd = ::dup(0)) >= 0;)
        used.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    ASSERT_TRUE(client.isConnected());
    client.send(stop);
    for (int i = 0; i < 50; ++i)
        test::processPostedEvents();
    // The number in brackets is errno, and 24 is EMFILE on Linux.
    const QString shortage = "Agent socket: can't accept a connection (24)";
    int warnings = 0;
    for (const QString& line : log.lines)
        warnings += line.contains(shortage);
    // The connection stays pending through the 50 turns, so a listener that tried again in each
    // turn would have logged many times.
    EXPECT_EQ(warnings, 1);

    // Descriptors are available again from here, but the pause runs on the scheduler's clock, so
    // the 20 turns that follow change nothing until it is advanced.
    for (int fd : used)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    for (int i = 0; i < 20; ++i)
        test::processPostedEvents();
    EXPECT_TRUE(events.empty()) << "accepting waits out its pause";
    scheduler.advance(AgentListener::acceptPause);
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 1; }));
    replies[0](std::nullopt);
    EXPECT_EQ(client.readToEnd(), QByteArray());
}

// A burst of hook events is one line as it starts and one count a period while it lasts,
// not a line each; after a quiet period the next event is logged as it comes again.
TEST_F(AgentListenerTest, ABurstOfEventsIsLoggedAsACount) {
    start();
    test::LogCapture log;
    // Anchored at both ends, so that the count line, which contains "claude finished 39", is not
    // taken for an event line.
    const auto eventLines = [&] { return log.lines.filter(QRegularExpression("^claude finished$")); };
    // Of the 40 events the first is logged at once, and the other 39 appear as a count when the
    // period ends.
    for (int i = 0; i < 40; ++i)
        deliver();
    EXPECT_EQ(eventLines().size(), 1);
    scheduler.advance(AgentListener::eventLogPeriod);
    ASSERT_EQ(log.lines.filter("more hook event(s)").size(), 1);
    EXPECT_TRUE(log.lines.filter("more hook event(s)")[0].contains("39 more hook event(s)"));
    EXPECT_TRUE(log.lines.filter("more hook event(s)")[0].contains("claude finished 39"));
    // A whole period without events ends the burst, which is why the next delivery gets its own
    // line again.
    scheduler.advance(AgentListener::eventLogPeriod);
    EXPECT_EQ(log.lines.filter("more hook event(s)").size(), 1) << "a quiet period says nothing";
    deliver();
    EXPECT_EQ(eventLines().size(), 2) << "logged as it comes again";
}
