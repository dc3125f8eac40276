/*
 * Checks the ways a prompt can go from the monitor to an agent session: as the answer to a Stop
 * hook that is being held, as a queued prompt for the next Stop, or nowhere, in which case the
 * draft stays. A Stop is held only if composing already names its session, so the tests set the
 * focus first, mostly through holdStop, and then feed the Stop. HookAnswers records what each hook
 * was told, while drafts, heldStops and the session show the state left behind.
 */
#include "MonitorFixture.h"

using namespace velmora;
using namespace velmora::test;
using Delivery = AgentMonitor::Delivery;

namespace {

class DeliveryTest : public MonitorTest {
protected:
    // A finished turn whose Stop is held while the session's prompt field has the focus.
    void holdStop(HookAnswers& answers, const QString& session = "s1") {
        monitor.setComposing(true, claudeKey(session));
        startTurn(in(session));
        stopTurn(&answers, "Done.", in(session));
    }
};

} // namespace

TEST_F(DeliveryTest, AQueuedPromptAnswersTheNextStopAtOnce) {
    startTurn();
    monitor.drafts.set({{claudeKey(), "typed"}});
    EXPECT_EQ(monitor.send("first", claudeKey(), now()), Delivery::queued);
    // A second prompt replaces the queued one instead of being added to it, and is trimmed: "  go
    // on\n" is stored as "go on".
    EXPECT_EQ(monitor.send("  go on\n", claudeKey(), now()), Delivery::queued);
    EXPECT_FALSE(monitor.drafts.peek().contains(claudeKey()));
    EXPECT_EQ(session().queued, "go on");
    startTurn(); // a prompt typed in the terminal leaves the queued one in place

    time.advance(40);
    HookAnswers answers;
    stopTurn(&answers, "Half done.");
    EXPECT_EQ(answers.prompt(), "go on");
    const auto continued = session();
    EXPECT_EQ(continued.queued, std::nullopt);
    EXPECT_EQ(continued.prompt, "go on");
    // The Stop ends one turn and begins the next at the same moment: the 40 seconds go to
    // lastDuration and workingSince starts again at now. As the agent goes on, nothing is reported
    // as done.
    EXPECT_EQ(continued.workingSince, now());
    EXPECT_EQ(continued.lastDuration, 40.0);
    EXPECT_EQ(continued.answer, "Half done.");
    EXPECT_EQ(activities.current.peek(), std::nullopt);
    EXPECT_TRUE(done.empty());
}

TEST_F(DeliveryTest, CancellingAQueuedPromptPutsItBackAsTheDraft) {
    startTurn();
    // With nothing queued, cancelling must not leave an empty draft behind.
    monitor.cancelQueued(claudeKey());
    EXPECT_TRUE(monitor.drafts.peek().empty());
    monitor.send("queued", claudeKey(), now());
    monitor.drafts.set({{claudeKey(), "typed since"}});
    // The cancelled prompt overwrites the newer draft; the two are not joined.
    monitor.cancelQueued(claudeKey());
    EXPECT_EQ(monitor.drafts.peek().at(claudeKey()), "queued");
    EXPECT_EQ(session().queued, std::nullopt);
}

TEST_F(DeliveryTest, ATranscriptInterruptionDropsTheQueuedPrompt) {
    startTurn();
    const QDateTime started = now();
    monitor.send("queued", claudeKey(), now());
    feed(AgentEvent::NeedsInput{"Wants to run make", false});
    time.advance(5);
    monitor.apply({{}, started.addSecs(-1)}, claudeKey(), now()); // an older marker
    EXPECT_EQ(session().queued, "queued");
    EXPECT_EQ(session().updated, started);

    // This marker lies 2 seconds after the last event, so it ends the turn, while the one a second
    // before it was ignored. The session's updated becomes the date passed in, 5 seconds after the
    // start, not the marker's own.
    monitor.apply({{}, started.addSecs(2)}, claudeKey(), now());
    EXPECT_EQ(session().queued, std::nullopt);
    EXPECT_EQ(session().workingSince, std::nullopt);
    EXPECT_EQ(session().waitingFor, std::nullopt);
    EXPECT_EQ(session().updated, now());
}

TEST_F(DeliveryTest, AStopIsHeldWhileItsPromptFieldHasTheFocusAndSendingAnswersIt) {
    HookAnswers answers;
    holdStop(answers);
    EXPECT_TRUE(answers.calls.empty());
    EXPECT_EQ(monitor.heldStops.peek(), std::set<QString>{claudeKey()});
    EXPECT_EQ(shownAgent()->detail(), "app · Done.");
    EXPECT_EQ(done.size(), 1u);
    EXPECT_TRUE(monitor.canSend(claudeKey(), now()));

    monitor.drafts.set({{claudeKey(), "draft"}});
    // A prompt of nothing but white space is refused without using up the held Stop or the draft.
    EXPECT_EQ(monitor.send(" \n\t ", claudeKey(), now()), std::nullopt);
    EXPECT_TRUE(answers.calls.empty());
    EXPECT_EQ(monitor.drafts.peek().size(), 1u);

    time.advance(20);
    EXPECT_EQ(monitor.send("  fix it\n  and test it \n", claudeKey(), now()), Delivery::sent);
    EXPECT_EQ(answers.prompt(), "fix it\n  and test it");
    EXPECT_TRUE(monitor.drafts.peek().empty());
    EXPECT_TRUE(monitor.heldStops.peek().empty());
    const auto sent = session();
    EXPECT_EQ(sent.workingSince, now());
    EXPECT_EQ(sent.lastActivity, now());
    // Sending counts as activity but not as an event of the agent, so updated stays at the Stop,
    // 20 seconds back.
    EXPECT_EQ(sent.updated, now().addSecs(-20));
    EXPECT_EQ(sent.answer, std::nullopt);
    // The held Stop can be answered just once. The session is at work again, so a further prompt
    // is queued.
    EXPECT_EQ(monitor.send("again", claudeKey(), now()), Delivery::queued);
    EXPECT_EQ(answers.calls.size(), 1u);
}

TEST_F(DeliveryTest, OnlyTheFocusedSessionsStopIsHeld) {
    HookAnswers unfocused, elsewhere;
    stopTurn(&unfocused);
    monitor.setComposing(true, claudeKey("other"));
    stopTurn(&elsewhere);
    EXPECT_TRUE(unfocused.answeredWithNothing());
    EXPECT_TRUE(elsewhere.answeredWithNothing());
    EXPECT_TRUE(monitor.heldStops.peek().empty());
    // The session is neither at work nor held, so there is nothing to send to or queue for.
    EXPECT_FALSE(monitor.canSend(claudeKey(), now()));
    monitor.drafts.set({{claudeKey(), "later"}});
    EXPECT_EQ(monitor.send("later", claudeKey(), now()), std::nullopt);
    EXPECT_EQ(monitor.send("later", claudeKey("unknown"), now()), std::nullopt);
    EXPECT_EQ(monitor.drafts.peek().at(claudeKey()), "later");
    EXPECT_EQ(done.size(), 2u);
}

TEST_F(DeliveryTest, LosingTheFocusLetsTheAgentStop) {
    HookAnswers a, b;
    holdStop(a, "a");
    monitor.setComposing(true, claudeKey("b")); // focus moves before the old field lets go
    monitor.setComposing(false, claudeKey("a"));
    // The late release of a is ignored, as b has the focus by then: a's Stop stays held and
    // composing still names b.
    EXPECT_TRUE(a.calls.empty());
    EXPECT_EQ(monitor.composing.peek(), claudeKey("b"));

    holdStop(b, "b");
    monitor.drafts.set({{claudeKey("b"), "draft"}});
    monitor.setComposing(false, claudeKey("b"));
    EXPECT_TRUE(b.answeredWithNothing());
    EXPECT_EQ(monitor.composing.peek(), std::nullopt);
    EXPECT_EQ(monitor.heldStops.peek(), std::set<QString>{claudeKey("a")});
    EXPECT_EQ(monitor.send("draft", claudeKey("b"), now()), std::nullopt);
    EXPECT_EQ(monitor.drafts.peek().at(claudeKey("b")), "draft");
}

TEST_F(DeliveryTest, ANewerStopOfTheSameSessionIsHeldInsteadOfTheOlder) {
    HookAnswers older, newer;
    holdStop(older);
    stopTurn(&newer);
    // The older hook still waits for an answer, so it gets an empty one when the newer Stop takes
    // its place under the same key.
    EXPECT_TRUE(older.answeredWithNothing());
    EXPECT_TRUE(newer.calls.empty());
    EXPECT_EQ(monitor.send("go", claudeKey(), now()), Delivery::sent);
    EXPECT_EQ(newer.prompt(), "go");
    EXPECT_EQ(older.calls.size(), 1u);
}

TEST_F(DeliveryTest, StoppingAnswersEveryHeldStopAndKeepsTheKeys) {
    HookAnswers a, b;
    holdStop(a, "a");
    holdStop(b, "b");
    monitor.stop();
    EXPECT_TRUE(a.answeredWithNothing());
    EXPECT_TRUE(b.answeredWithNothing());
    // After stop() a key in heldStops no longer means that a hook is waiting.
    EXPECT_EQ(monitor.heldStops.peek(), (std::set<QString>{claudeKey("a"), claudeKey("b")}));
}

TEST(AgentMonitorBlockReply, IsACompactObjectWithTheDecisionAndTheReason) {
    const QByteArray reply = AgentMonitor::blockReply("say \"hi\"\nthen stop");
    // The line break inside the reason has to be escaped, so the reply stays on one line.
    EXPECT_FALSE(reply.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(reply).object();
    EXPECT_EQ(object, (QJsonObject{{"decision", "block"}, {"reason", "say \"hi\"\nthen stop"}}));
}
