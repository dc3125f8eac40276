#include "MonitorFixture.h"
#include "ui/AnimationClock.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::test;
using NeedsInput = AgentEvent::NeedsInput;

namespace {

QStringList ids(const QList<AgentMonitor::Session>& sessions) {
    QStringList result;
    for (const auto& session : sessions)
        result.append(session.id);
    return result;
}

} // namespace

TEST_F(MonitorTest, KeysSessionsByAgentAndSessionIdentifier) {
    startTurn(in("x"));
    time.advance(1);
    feed(AgentEvent::Working{}, in("x"), nullptr, CodingAgent::codex);
    time.advance(1);
    feed(AgentEvent::Working{}, in(""), nullptr, CodingAgent::codex);
    QStringList keys;
    for (const auto& [key, session] : monitor.sessions.peek())
        keys.append(key);
    EXPECT_EQ(keys, QStringList({"claude:x", "codex:", "codex:x"}));
    EXPECT_EQ(ids(monitor.working(now())), QStringList({"claude:x", "codex:x", "codex:"}));
    EXPECT_EQ(session("codex:x").agent, CodingAgent::codex);
}

TEST_F(MonitorTest, AStopOfAnUnknownSessionCreatesItAndShowsTheDoneActivity) {
    HookAnswers answers;
    stopTurn(&answers, "All done.");
    const auto stopped = session();
    EXPECT_EQ(stopped.project, "app");
    EXPECT_EQ(stopped.answer, "All done.");
    EXPECT_EQ(stopped.lastDuration, std::nullopt);
    EXPECT_FALSE(stopped.isWorking(now()));
    ASSERT_TRUE(shownAgent());
    EXPECT_EQ(shownAgent()->detail(), "app · All done.");
    EXPECT_EQ(done, std::vector{CodingAgent::claude});
    EXPECT_TRUE(answers.answeredWithNothing());

    // Without a folder the activity has no project; the session keeps the one it had.
    stopTurn(nullptr, std::nullopt, EventOptions().withoutFolder());
    EXPECT_EQ(shownAgent()->detail(), "");
    EXPECT_EQ(session().project, "app");
}

TEST_F(MonitorTest, FollowsATurnThroughAPermissionRequestToItsStop) {
    startTurn(EventOptions().prompting("fix the build").transcriptAt(home() + "/t.jsonl"));
    const QDateTime started = now();
    time.advance(30);
    feed(NeedsInput{"Wants to run make", false}, EventOptions().withoutFolder());
    auto waiting = session();
    EXPECT_EQ(waiting.waitingFor, "Wants to run make");
    EXPECT_EQ(waiting.workingSince, started);
    EXPECT_EQ(waiting.folder, "/home/a/src/app");
    EXPECT_EQ(waiting.transcript, home() + "/t.jsonl");
    EXPECT_EQ(ids(monitor.working(now())), QStringList{claudeKey()});
    EXPECT_EQ(shownAgent(), (AgentActivity{CodingAgent::claude, "",
                                           AgentActivity::NeedsInput{"Wants to run make"}}));

    time.advance(95);
    startTurn(); // a prompt typed in the agent's own terminal, without its text
    EXPECT_EQ(session().prompt, "fix the build");
    EXPECT_EQ(session().waitingFor, std::nullopt);
    time.advance(5);
    startTurn(EventOptions().prompting("and the tests"));
    EXPECT_EQ(session().prompt, "and the tests");
    time.advance(125);
    stopTurn(nullptr);
    EXPECT_EQ(session().lastDuration, 125.0);
    EXPECT_EQ(session().workingSince, std::nullopt);
    EXPECT_EQ(shownAgent()->detail(), "app · 2m 5s");
    EXPECT_EQ(done.size(), 1u);
}

TEST_F(MonitorTest, AnIdleNotificationEndsTheTurnWithoutADoneActivity) {
    startTurn();
    feed(NeedsInput{"Wants to run make", false});
    feed(NeedsInput{std::nullopt, true});
    EXPECT_EQ(session().workingSince, std::nullopt);
    EXPECT_EQ(session().waitingFor, std::nullopt);
    EXPECT_EQ(shownAgent()->detail(), "app · Waiting for you");
    EXPECT_TRUE(done.empty());
    feed(NeedsInput{std::nullopt, false});
    EXPECT_EQ(session().waitingFor, "Waiting for you");
}

TEST_F(MonitorTest, CountsATurnAsWorkingForThreeHoursAndThirtyQuietMinutes) {
    startTurn();
    for (int i = 0; i < 12; ++i) { // events every 15 minutes keep it going for 3 hours
        time.advance(899);
        EXPECT_TRUE(session().isWorking(now()));
        feed(NeedsInput{"Wants to run make", false});
    }
    time.advance(3 * 3600 - 12 * 899 - 0.001);
    EXPECT_TRUE(session().isWorking(now()));
    time.advance(0.001);
    EXPECT_FALSE(session().isWorking(now()));

    startTurn(in("quiet"));
    time.advance(1799.999);
    EXPECT_TRUE(session(claudeKey("quiet")).isWorking(now()));
    time.advance(0.001);
    EXPECT_TRUE(monitor.working(now()).size() == 0);
    time.advance(1799.9);
    EXPECT_TRUE(ids(monitor.recent(now())).contains(claudeKey("quiet")));
    time.advance(0.1);
    EXPECT_FALSE(ids(monitor.recent(now())).contains(claudeKey("quiet")));
}

TEST_F(MonitorTest, ListsThoseWhoNeedTheUserThenThoseAtWorkThenTheNewest) {
    EXPECT_TRUE(monitor.working(now()).isEmpty());
    EXPECT_TRUE(monitor.recent(now()).isEmpty());
    startTurn(in("waiting"));
    feed(NeedsInput{"Wants to run make", false}, in("waiting"));
    time.advance(1);
    startTurn(in("older"));
    time.advance(49 * 60);
    startTurn(in("working"));
    stopTurn(nullptr, std::nullopt, in("older"));
    time.advance(50);
    stopTurn(nullptr, std::nullopt, in("finished"));
    time.advance(10);
    EXPECT_EQ(ids(monitor.recent(now())),
              QStringList({"claude:waiting", "claude:working", "claude:finished", "claude:older"}));
    EXPECT_EQ(ids(monitor.working(now())), QStringList({"claude:working"}));
}

TEST_F(MonitorTest, PrunesStaleSessionsAtTheNextEventButKeepsHeldOnes) {
    monitor.setComposing(true, claudeKey("held"));
    HookAnswers held;
    stopTurn(&held, std::nullopt, in("held"));
    stopTurn(nullptr, std::nullopt, in("old"));
    feed(NeedsInput{"Wants to run make", false}, in("asking"));
    time.advance(3600);
    EXPECT_EQ(monitor.sessions.peek().size(), 3u); // no timer prunes
    EXPECT_EQ(ids(monitor.recent(now())), QStringList({"claude:asking"}));
    startTurn(in("new"));
    QStringList keys;
    for (const auto& [key, session] : monitor.sessions.peek())
        keys.append(key);
    EXPECT_EQ(keys, QStringList({"claude:asking", "claude:held", "claude:new"}));
    EXPECT_TRUE(held.calls.empty());
}

// The list of recent() is kept between writes: read before, it must still let a held
// session go an hour after its last event, and one held while at work once the hour is
// over and its turn no longer counts, whichever comes last.
TEST_F(MonitorTest, AHeldSessionLeavesTheKeptRecentListAnHourAfterItsLastEvent) {
    monitor.setComposing(true, claudeKey("held"));
    HookAnswers held;
    stopTurn(&held, std::nullopt, in("held"));
    ASSERT_TRUE(monitor.heldStops.peek().contains(claudeKey("held")));
    EXPECT_EQ(ids(monitor.recent(now())), QStringList({"claude:held"}));
    time.advance(3599.999);
    EXPECT_EQ(ids(monitor.recent(now())), QStringList({"claude:held"}));
    time.advance(0.001);
    EXPECT_TRUE(monitor.recent(now()).isEmpty()) << "an hour after its Stop";
    EXPECT_TRUE(monitor.heldStops.peek().contains(claudeKey("held")));
    EXPECT_TRUE(held.calls.empty());

    // Held, then at work again from the terminal, its conversation going on 50 minutes
    // after its last event: listed until its turn has been quiet for 30 minutes.
    monitor.setComposing(true, claudeKey("busy"));
    HookAnswers busy;
    stopTurn(&busy, std::nullopt, in("busy"));
    startTurn(in("busy"));
    time.advance(50 * 60);
    monitor.apply(AgentTranscript{{AgentChatMessage{1, AgentChatMessage::Role::user, "Go on"}},
                                  std::nullopt},
                  claudeKey("busy"), now());
    EXPECT_EQ(ids(monitor.recent(now())), QStringList({"claude:busy"}));
    time.advance(10 * 60);
    EXPECT_EQ(ids(monitor.recent(now())), QStringList({"claude:busy"})) << "still at work";
    time.advance(20 * 60 - 0.001);
    EXPECT_EQ(ids(monitor.recent(now())), QStringList({"claude:busy"}));
    time.advance(0.001);
    EXPECT_TRUE(monitor.recent(now()).isEmpty()) << "quiet for 30 minutes, and past the hour";
}

TEST_F(MonitorTest, PruningFindsTheOldestSessionWhateverOrderDatesComeIn) {
    const QDateTime start = now();
    startTurn(in("late"));
    // An event dated two hours back (a clock set back, or a slow hook).
    monitor.handle(hookEvent(CodingAgent::claude, AgentEvent::Finished{}, in("early")),
                   start.addSecs(-7200), {});
    feed(NeedsInput{"Wants to run make", false}, in("asking"));
    time.advance(1);
    startTurn(in("late"));
    EXPECT_FALSE(monitor.sessions.peek().contains(claudeKey("early")));

    // A session that stops waiting can go an hour after that.
    time.advance(600);
    startTurn(in("asking"));
    time.advance(3600);
    startTurn(in("late"));
    EXPECT_FALSE(monitor.sessions.peek().contains(claudeKey("asking")));

    // A held one goes at the first event after it is let go.
    monitor.setComposing(true, claudeKey("held"));
    HookAnswers held;
    stopTurn(&held, std::nullopt, in("held"));
    time.advance(3 * 3600);
    startTurn(in("late"));
    ASSERT_TRUE(monitor.sessions.peek().contains(claudeKey("held")));
    monitor.setComposing(false, claudeKey("held"));
    EXPECT_TRUE(held.answeredWithNothing());
    time.advance(1);
    startTurn(in("late"));
    EXPECT_FALSE(monitor.sessions.peek().contains(claudeKey("held")));
    EXPECT_EQ(monitor.sessions.peek().size(), 1u);
}

TEST_F(MonitorTest, SessionEndAnswersAHeldStopAndForgetsTheSessionButNotItsDraft) {
    monitor.setComposing(true, claudeKey());
    HookAnswers stop;
    stopTurn(&stop, std::nullopt, EventOptions().transcriptAt(home() + "/t.jsonl"));
    monitor.drafts.set({{claudeKey(), "next"}});
    ASSERT_TRUE(monitor.watcher(claudeKey()));

    HookAnswers end;
    feed(AgentEvent::Ended{}, {}, &end);
    EXPECT_TRUE(stop.answeredWithNothing());
    EXPECT_TRUE(end.answeredWithNothing());
    EXPECT_TRUE(monitor.sessions.peek().empty());
    EXPECT_TRUE(monitor.heldStops.peek().empty());
    EXPECT_EQ(monitor.watcher(claudeKey()), nullptr);
    EXPECT_EQ(monitor.drafts.peek().at(claudeKey()), "next");

    feed(AgentEvent::Ended{}, in("unknown"), &end);
    EXPECT_TRUE(monitor.sessions.peek().empty());
    EXPECT_EQ(end.calls.size(), 2u);
}

TEST_F(MonitorTest, DismissLetsAHeldStopGoAndForgetsTheSession) {
    monitor.setComposing(true, claudeKey());
    HookAnswers stop;
    stopTurn(&stop, std::nullopt, EventOptions().transcriptAt(home() + "/t.jsonl"));
    ASSERT_TRUE(monitor.watcher(claudeKey()));
    // The page hands over the stored record itself, whose key dies with it.
    monitor.dismiss(monitor.sessions.peek().at(claudeKey()));
    EXPECT_TRUE(stop.answeredWithNothing());
    EXPECT_TRUE(monitor.sessions.peek().empty());
    EXPECT_TRUE(monitor.heldStops.peek().empty());
    EXPECT_EQ(monitor.watcher(claudeKey()), nullptr);
}

// Held Stops and drafts notify only when they change; the sessions map is written (and
// notifies) at every event.
TEST_F(MonitorTest, HeldStopsAndDraftsStaySilentWhenNothingChanges) {
    int heldNotified = 0, draftsNotified = 0;
    auto observe = [&] {
        withObservationTracking([&] { monitor.heldStops.get(); }, [&] { ++heldNotified; });
        withObservationTracking([&] { monitor.drafts.get(); }, [&] { ++draftsNotified; });
    };
    startTurn();
    observe();
    monitor.setComposing(true, claudeKey());
    monitor.setComposing(false, claudeKey()); // lets go of a Stop that is not held
    monitor.dismiss(session());
    startTurn();
    monitor.cancelQueued(claudeKey());
    EXPECT_EQ(heldNotified, 0);
    EXPECT_EQ(draftsNotified, 0);

    monitor.setComposing(true, claudeKey());
    HookAnswers first, second;
    stopTurn(&first);
    EXPECT_EQ(heldNotified, 1);
    observe();
    stopTurn(&second); // a newer Stop of a held session keeps the key held
    EXPECT_EQ(heldNotified, 1);
    EXPECT_TRUE(first.answeredWithNothing());
}

TEST_F(MonitorTest, EveryEventWritesTheSessionsAndNotifiesTheirReaders) {
    startTurn();
    int notified = 0;
    withObservationTracking([&] { monitor.recent(now()); }, [&] { ++notified; });
    startTurn(); // the same state again still counts as a write
    EXPECT_EQ(notified, 1);
}

// A hook waits only for what its answer needs: every event but a Stop, and a Stop that
// is neither held nor continued by a queued prompt, is answered (with nothing) before
// the store, the done activity and its sound hear of it.
TEST_F(MonitorTest, AHookIsAnsweredBeforeTheWorkItsAnswerDoesNotNeed) {
    struct Case {
        const char* name;
        AgentEvent::Kind kind;
    } cases[] = {
        {"working", AgentEvent::Working{}},
        {"needs input", NeedsInput{"Allow Bash?", false}},
        {"stop", AgentEvent::Finished{"All done."}},
        {"end", AgentEvent::Ended{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startTurn();
        time.advance(1);
        const AgentMonitor::Session before = session();
        done.clear();
        std::vector<std::optional<QByteArray>> calls;
        std::optional<AgentMonitor::Session> storedWhenAnswered;
        bool doneWhenAnswered = true;
        monitor.handle(hookEvent(CodingAgent::claude, c.kind), now(),
                       [&](std::optional<QByteArray> bytes) {
                           calls.push_back(std::move(bytes));
                           storedWhenAnswered = session();
                           doneWhenAnswered = !done.empty();
                       });
        EXPECT_EQ(calls, std::vector<std::optional<QByteArray>>{std::nullopt});
        EXPECT_EQ(storedWhenAnswered, before);
        EXPECT_FALSE(doneWhenAnswered);
        // The work itself still happens, right after.
        if (std::holds_alternative<AgentEvent::Ended>(c.kind))
            EXPECT_FALSE(monitor.sessions.peek().contains(claudeKey()));
        else
            EXPECT_NE(session(), before);
        EXPECT_EQ(done.size(), std::holds_alternative<AgentEvent::Finished>(c.kind) ? 1u : 0u);
    }
}

// The lists of working and recent sessions are kept between reads (the working one
// edited by each write): after every kind of change, and at earlier and later dates,
// they must be what a walk over the whole store gives, whether the store tells its
// readers at once or once a frame.
class WorkingListTest : public MonitorTest, public testing::WithParamInterface<bool> {
protected:
    AnimationClock frames{time.scheduler};

    WorkingListTest() {
        if (GetParam()) monitor.paceAnnouncements(&frames);
    }
    ~WorkingListTest() override { monitor.paceAnnouncements(nullptr); }

    QList<AgentMonitor::Session> walked(const QDateTime& date) const {
        QList<AgentMonitor::Session> result;
        for (const auto& [key, session] : monitor.sessions.peek())
            if (session.isWorking(date)) result.append(session);
        std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
            return *a.workingSince < *b.workingSince;
        });
        return result;
    }
    QList<AgentMonitor::Session> walkedRecent(const QDateTime& date) const {
        const auto& held = monitor.heldStops.peek();
        auto group = [&](const AgentMonitor::Session& session) {
            if (session.waitingFor || held.contains(session.id)) return 0;
            return session.isWorking(date) ? 1 : 2;
        };
        QList<AgentMonitor::Session> result;
        for (const auto& [key, session] : monitor.sessions.peek())
            if (session.waitingFor || session.isWorking(date) ||
                session.updated.msecsTo(date) < 3600 * 1000)
                result.append(session);
        std::stable_sort(result.begin(), result.end(), [&](const auto& a, const auto& b) {
            return group(a) != group(b) ? group(a) < group(b) : a.updated > b.updated;
        });
        return result;
    }
    void expectInStep(const char* step, const QDateTime& date) {
        const auto recent = monitor.recent(date);
        const auto recentWalk = walkedRecent(date);
        EXPECT_EQ(ids(recent), ids(recentWalk)) << step << " (recent)";
        EXPECT_TRUE(recent == recentWalk) << step << ": the recent sessions differ";
        const auto kept = monitor.working(date);
        const auto walk = walked(date);
        EXPECT_EQ(ids(kept), ids(walk)) << step;
        EXPECT_TRUE(kept == walk) << step << ": the sessions differ from the stored ones";
    }
    // Now, then, reading on at later dates only (so that the kept lists are asked for
    // them), just before, at and just after every moment at which time alone could change
    // a list: a turn's three hours, its 30 quiet minutes, the hour after an event.
    void expectInStep(const char* step) {
        expectInStep(step, now());
        std::set<QDateTime> moments;
        for (const auto& [key, session] : monitor.sessions.peek()) {
            std::vector<QDateTime> rules{session.lastActivity.addSecs(1800),
                                         session.updated.addSecs(3600)};
            if (session.workingSince) rules.push_back(session.workingSince->addSecs(10800));
            for (const QDateTime& rule : rules)
                for (int ms : {-1, 0, 1})
                    if (rule.addMSecs(ms) > now()) moments.insert(rule.addMSecs(ms));
        }
        for (const QDateTime& moment : moments) {
            const std::string later = std::string(step) + ", " +
                                      std::to_string(now().msecsTo(moment)) + " ms later";
            expectInStep(later.c_str(), moment);
        }
    }
    void nextFrame() { time.advance(1.0 / 60); }
};

TEST_P(WorkingListTest, StaysWhatAWalkOverTheStoreGives) {
    expectInStep("empty");
    startTurn(in("b"));
    startTurn(in("a")); // the same start: by key
    expectInStep("two starts at once");
    nextFrame();
    startTurn(in("c"));
    feed(NeedsInput{"Wants to run make", false}, in("a"));
    expectInStep("a waits, still at work");
    feed(NeedsInput{std::nullopt, true}, in("b"));
    stopTurn(nullptr, "Done.", in("c"));
    expectInStep("b idle, c stopped");
    nextFrame();
    startTurn(in("c"));
    startTurn(in("d"));
    expectInStep("c again, after a");
    expectInStep("an hour earlier", now().addSecs(-3600));
    expectInStep("back to now");

    time.advance(1000);
    feed(NeedsInput{"Wants to read a file", false}, in("a")); // a stays active
    time.advance(800);
    expectInStep("c and d went quiet");
    startTurn(in("d"));
    expectInStep("d again");
    time.advance(3 * 3600);
    expectInStep("every turn too old or quiet");
    startTurn(in("e"));
    expectInStep("e starts after that");

    feed(AgentEvent::Ended{}, in("e"));
    expectInStep("e ended");
    monitor.setComposing(true, claudeKey("d"));
    HookAnswers held;
    stopTurn(&held, std::nullopt, in("d"));
    startTurn(in("f"));
    time.advance(60);
    expectInStep("d's Stop held, ahead of f at work");
    monitor.setComposing(false, claudeKey("d"));
    expectInStep("d let go");
    startTurn(in("f"));
    startTurn(in("g"));
    monitor.dismiss(session(claudeKey("f")));
    expectInStep("f dismissed");
    nextFrame();

    // Written without the store, as a test does: the kept list is dropped.
    AgentMonitor::Session written = session(claudeKey("g"));
    written.id = claudeKey("0");
    monitor.sessions.mutate([&](auto& all) { all[written.id] = written; });
    expectInStep("a session written from outside");
    monitor.sessions.mutate([&](auto& all) { all.erase(claudeKey("g")); });
    expectInStep("a session removed from outside");
    startTurn(in("h"));
    nextFrame();
    expectInStep("a start after that");
    monitor.setComposing(true, claudeKey("h"));
    time.advance(5);
    HookAnswers heldH;
    stopTurn(&heldH, std::nullopt, in("h"));
    expectInStep("h's Stop held");
    monitor.setComposing(false, claudeKey("h"));
}

TEST_P(WorkingListTest, ReadsBetweenChangesShareOneList) {
    for (const char* id : {"a", "b", "c"}) {
        startTurn(in(id));
        time.advance(1);
    }
    nextFrame();
    const auto first = monitor.working(now());
    ASSERT_EQ(first.size(), 3);
    EXPECT_TRUE(first.isSharedWith(monitor.working(now())));
    nextFrame();
    EXPECT_TRUE(first.isSharedWith(monitor.working(now())));
}

INSTANTIATE_TEST_SUITE_P(AtOnceAndPaced, WorkingListTest, testing::Bool());
