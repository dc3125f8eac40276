// The monitor behind its real hook socket.
#include "HookClient.h"
#include "MonitorFixture.h"
#include "agents/AgentHooks.h"
#include "agents/AgentListener.h"

#include <QFileInfo>

using namespace velmora;
using namespace velmora::test;

namespace {

// Builds a message in the form the socket takes: the agent's name on the first line, then the
// payload as compact JSON. The session is always s1, the one claudeKey() names by default.
QByteArray hookMessage(const char* agent, QJsonObject payload) {
    payload.insert("session_id", "s1");
    payload.insert("cwd", "/home/a/src/app");
    return QByteArray(agent) + "\n" + QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

const QByteArray promptSubmit =
    hookMessage("claude", {{"hook_event_name", "UserPromptSubmit"}, {"prompt", "fix the build"}});
const QByteArray stopHook =
    hookMessage("claude", {{"hook_event_name", "Stop"}, {"last_assistant_message", "Fixed."}});

class SocketTest : public MonitorTest {
protected:
    SocketTest() {
        monitor.start();
        // EXPECT rather than ASSERT, which returns from the function and so cannot be used in a
        // constructor.
        EXPECT_TRUE(monitor.isListening());
    }
    ~SocketTest() override { monitor.stop(); }

    // Sends one hook message; the client stays connected for its answer.
    std::unique_ptr<HookClient> hook(const QByteArray& message) {
        auto client = std::make_unique<HookClient>(monitor.socketPath());
        EXPECT_TRUE(client->isConnected());
        client->send(message);
        // The caller owns the client and decides how long the hook lives: run() keeps it just
        // until the answer is read, a test with a held Stop keeps it in a variable.
        return client;
    }
    // Sends one hook message and returns what the hook printed.
    std::optional<QByteArray> run(const QByteArray& message) { return hook(message)->readToEnd(); }
};

} // namespace

TEST_F(SocketTest, APromptThenAStopMakeAWorkingThenADoneSession) {
    EXPECT_EQ(run(promptSubmit), QByteArray());
    EXPECT_TRUE(session().isWorking(now()));
    EXPECT_EQ(session().prompt, "fix the build");

    time.advance(12);
    EXPECT_EQ(run(stopHook), QByteArray());
    EXPECT_FALSE(session().isWorking(now()));
    EXPECT_EQ(session().answer, "Fixed.");
    // The 12 seconds are those the test clock moved between the prompt and the Stop.
    EXPECT_EQ(shownAgent(),
              (AgentActivity{CodingAgent::claude, "app", AgentActivity::Done{"Fixed.", 12.0}}));
    EXPECT_EQ(done, std::vector{CodingAgent::claude});
}

TEST_F(SocketTest, AQueuedPromptAnswersTheNextStopWithTheBlockReply) {
    run(promptSubmit);
    EXPECT_EQ(monitor.send("now the tests", claudeKey(), now()), AgentMonitor::Delivery::queued);
    EXPECT_EQ(run(stopHook), AgentMonitor::blockReply("now the tests"));
    EXPECT_TRUE(done.empty());
}

TEST_F(SocketTest, ComposingHoldsTheStopAndSendingAnswersIt) {
    run(promptSubmit);
    monitor.setComposing(true, claudeKey());
    // Uses hook() and not run(), which would wait here for an answer that comes only after the
    // send below.
    auto stop = hook(stopHook);
    // The Stop arrives through the socket, so the test has to wait until it is held. Sent any
    // earlier, the prompt would be queued, as the session is still at work.
    ASSERT_TRUE(waitUntil([&] { return monitor.heldStops.peek().contains(claudeKey()); }));
    EXPECT_FALSE(stop->isEnded());
    EXPECT_EQ(done.size(), 1u);
    EXPECT_EQ(monitor.send("go on", claudeKey(), now()), AgentMonitor::Delivery::sent);
    EXPECT_EQ(stop->readToEnd(), AgentMonitor::blockReply("go on"));
}

// A held Stop whose hook is gone no longer counts as held: a prompt is not "sent" to
// it and stays in the draft.
TEST_F(SocketTest, AHeldStopEndsWhenItsHookGoesAwayOrTimesOut) {
    for (const bool hookGivesUp : {true, false}) {
        SCOPED_TRACE(hookGivesUp);
        monitor.setComposing(true, claudeKey());
        auto stop = hook(stopHook);
        ASSERT_TRUE(waitUntil([&] { return monitor.heldStops.peek().contains(claudeKey()); }));
        if (hookGivesUp) {
            stop->close();
            // The closed connection is noticed only when its event is handled, hence the wait. The
            // time limit in the other case runs on the test clock, so its effect is there as soon
            // as advance() returns.
            EXPECT_TRUE(waitUntil([&] { return monitor.heldStops.peek().empty(); }));
        } else {
            time.advance(75);
            EXPECT_TRUE(monitor.heldStops.peek().empty());
            EXPECT_EQ(stop->readToEnd(), QByteArray());
        }
        // The turn is over and no hook waits, so a prompt can be neither sent nor queued.
        EXPECT_FALSE(monitor.canSend(claudeKey(), now()));
        monitor.drafts.set({{claudeKey(), "too late"}});
        EXPECT_EQ(monitor.send("too late", claudeKey(), now()), std::nullopt);
        EXPECT_EQ(monitor.drafts.peek().at(claudeKey()), "too late");
        monitor.setComposing(false, claudeKey());
    }
}

TEST_F(SocketTest, BadMessagesChangeNoSession) {
    run(promptSubmit);
    // A copy, so that the comparison below is with the state before the bad messages.
    const auto before = monitor.sessions.peek();
    const QByteArray huge(200'000, 'x');
    // In order: JSON that is cut off, an event the monitor does not follow, an event name in the
    // wrong case, an unknown agent, and JSON that is not an object.
    const QByteArray bad[] = {
        "claude\n{\"hook_event_name\": \"Stop\", ",
        hookMessage("claude", {{"hook_event_name", "PreToolUse"}}),
        hookMessage("claude", {{"hook_event_name", "stop"}}),
        hookMessage("gemini", {{"hook_event_name", "Stop"}}),
        "claude\n[1, 2]",
    };
    for (const QByteArray& message : bad) {
        auto client = hook(message);
        // Tells the monitor that nothing more will come; without it the cut-off JSON could pass
        // for a message still on its way.
        client->shutdownSending();
        EXPECT_EQ(client->readToEnd(), QByteArray()) << message.toStdString();
    }
    EXPECT_EQ(monitor.sessions.peek(), before);

    const auto longPrompt =
        hookMessage("claude", {{"hook_event_name", "UserPromptSubmit"}, {"prompt", QString(huge)}});
    EXPECT_EQ(hook(longPrompt)->readToEnd(30'000), QByteArray());
    // A long prompt is not a bad message: all 200,000 characters are taken in, but the session
    // keeps 140.
    EXPECT_EQ(session().prompt->size(), 140);
    EXPECT_EQ(monitor.sessions.peek().size(), 1u);
}

TEST_F(SocketTest, ListensOnceRemovesItsSocketWhenStoppedAndFollowsHookInstalls) {
    EXPECT_TRUE(QFileInfo::exists(monitor.socketPath()));
    // A second start() must leave the running listener in place, as the hook answered next shows.
    monitor.start();
    EXPECT_EQ(run(promptSubmit), QByteArray());

    EXPECT_TRUE(monitor.connected.peek().empty());
    ASSERT_TRUE(AgentHooks::install(CodingAgent::codex));
    // The monitor hears of the changed hooks through the event loop, so connected is up to date
    // only after this.
    processPostedEvents();
    EXPECT_EQ(monitor.connected.peek(), std::set{CodingAgent::codex});
    ASSERT_TRUE(AgentHooks::remove(CodingAgent::codex));
    processPostedEvents();
    EXPECT_TRUE(monitor.connected.peek().empty());

    // The fixture's destructor calls stop() again, so stopping twice has to work.
    monitor.stop();
    EXPECT_FALSE(monitor.isListening());
    EXPECT_FALSE(QFileInfo::exists(monitor.socketPath()));
}

// A block reply that the hook never takes in (too big for the socket, and the hook does
// not read) fails after the write limit: its prompt comes back as the draft, ahead of
// what was typed since, whether it was sent to a held Stop or queued for the next one, and
// the session no longer shows as working.
TEST_F(SocketTest, APromptWhoseAnswerCannotBeWrittenComesBackAsTheDraft) {
    const QString prompt(4'000'000, 'p');
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held);
        run(promptSubmit);
        // Declared outside the branches so that the client stays connected while the reply is
        // stuck; otherwise the write would fail because the hook left, not because of the limit.
        std::unique_ptr<HookClient> stop;
        if (held) {
            monitor.setComposing(true, claudeKey());
            stop = hook(stopHook);
            // Without this wait the send could come before the hold and return queued instead of
            // sent.
            ASSERT_TRUE(waitUntil([&] { return monitor.heldStops.peek().contains(claudeKey()); }));
            EXPECT_EQ(monitor.send(prompt, claudeKey(), now()), AgentMonitor::Delivery::sent);
            monitor.setComposing(false, claudeKey());
        } else {
            EXPECT_EQ(monitor.send(prompt, claudeKey(), now()), AgentMonitor::Delivery::queued);
            stop = hook(stopHook);
            // The emptied queue is the sign that the Stop has taken the prompt as its answer.
            ASSERT_TRUE(waitUntil([&] { return !session().queued; }));
        }
        // While the reply is being written, the prompt is neither queued nor a draft.
        EXPECT_FALSE(monitor.drafts.peek().contains(claudeKey()));
        monitor.drafts.set({{claudeKey(), "typed since"}});
        processPostedEvents(); // the answer is written as far as the socket takes it
        // The limit runs on the test clock, so it is moved only once the write has begun.
        time.advance(AgentListener::replyWriteLimit);
        EXPECT_TRUE(
            waitUntil([&] { return monitor.drafts.peek().at(claudeKey()) != "typed since"; }));
        // Here the returned prompt is joined to the newer draft with a line break, whereas
        // cancelQueued() replaces the draft.
        EXPECT_EQ(monitor.drafts.peek().at(claudeKey()), prompt + "\ntyped since");
        EXPECT_FALSE(session().isWorking(now())) << "the agent stopped: no turn runs";
        monitor.drafts.set({});
    }
}
