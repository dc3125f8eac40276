// Sessions following their transcripts through real files.
#include "MonitorFixture.h"
#include "TranscriptTestFiles.h"
#include "agents/TranscriptWatcher.h"

#include <cstdio>

using namespace velmora;
using namespace velmora::test;
using Role = AgentChatMessage::Role;

namespace {

class TranscriptTest : public MonitorTest {
protected:
    QString path = home() + "/s1.jsonl";

    QStringList chatTexts(const QString& key) const {
        QStringList texts;
        const auto& all = monitor.sessions.peek();
        // An unknown session gives an empty list, so chatBecomes can poll before the session
        // exists. It also means that waiting for an empty list would succeed at once for a key
        // that was never added.
        if (all.contains(key))
            for (const AgentChatMessage& message : all.at(key).chat)
                texts.append(message.text);
        return texts;
    }
    QStringList chatTexts() const { return chatTexts(claudeKey()); }
    // Reads run on a worker thread; their results arrive through the event loop.
    bool chatBecomes(const QStringList& texts, const QString& key = {}) {
        // The whole list is compared, so a missing, extra or reordered row keeps the wait going.
        // An empty key stands for claudeKey().
        return waitUntil([&] { return chatTexts(key.isEmpty() ? claudeKey() : key) == texts; });
    }
};

} // namespace

TEST_F(TranscriptTest, TheFirstEventWithATranscriptPathStartsWatchingAndReading) {
    writeFile(path, claudeUser("fix the build"));
    startTurn();
    EXPECT_EQ(monitor.watcher(claudeKey()), nullptr);
    feed(AgentEvent::NeedsInput{"Wants to run make", false}, EventOptions().transcriptAt(path));
    ASSERT_NE(monitor.watcher(claudeKey()), nullptr);
    EXPECT_TRUE(monitor.watcher(claudeKey())->isOpen());
    EXPECT_TRUE(chatBecomes({"fix the build"}));
    EXPECT_EQ(session().lastActivity, now());

    // Another path later changes the session's field, not what is watched.
    feed(AgentEvent::Working{}, EventOptions().transcriptAt(home() + "/other.jsonl"));
    EXPECT_EQ(session().transcript, home() + "/other.jsonl");
    EXPECT_EQ(monitor.watcher(claudeKey())->path(), path);
}

TEST_F(TranscriptTest, AppendingUpdatesTheChatAQuarterSecondLater) {
    writeFile(path, claudeUser("fix the build"));
    startTurn(EventOptions().transcriptAt(path));
    ASSERT_TRUE(chatBecomes({"fix the build"}));

    // The gap gives the last check its meaning: lastActivity can equal now() only if the append,
    // and not the start of the turn, set it.
    time.advance(60);
    writeFile(path, claudeUser("and the tests"), true);
    // Lets the notice of the write arrive before the clock moves, so that the quarter second is
    // counted from here: 0.2 s is still too early, and 0.05 s more completes it.
    processPostedEvents();
    time.advance(0.2);
    processPostedEvents();
    EXPECT_EQ(chatTexts(), QStringList({"fix the build"}));
    time.advance(0.05);
    EXPECT_TRUE(chatBecomes({"fix the build", "and the tests"}));
    EXPECT_EQ(session().lastActivity, now());
}

TEST_F(TranscriptTest, RowsEqualToTheChatLeaveTheLastActivityButStillNotify) {
    startTurn();
    const AgentTranscript transcript{{{0, Role::user, "hi"}}, std::nullopt};
    monitor.apply(transcript, claudeKey(), now());
    const QDateTime firstChange = now();
    time.advance(100);
    int notified = 0;
    withObservationTracking([&] { monitor.sessions.get(); }, [&] { ++notified; });
    monitor.apply(transcript, claudeKey(), now());
    EXPECT_EQ(session().lastActivity, firstChange);
    EXPECT_EQ(notified, 1);

    // Rows for a session that is not in the store must not create one.
    monitor.apply(transcript, claudeKey("unknown"), now());
    EXPECT_FALSE(monitor.sessions.peek().contains(claudeKey("unknown")));
}

TEST_F(TranscriptTest, FollowsATranscriptReplacedOrDeletedUnderItsPath) {
    // These rows take the numbers 0 and 1, which is why the first row after the replacement has id
    // 2.
    writeFile(path, claudeUser("one") + claudeUser("two"));
    startTurn(EventOptions().transcriptAt(path));
    ASSERT_TRUE(chatBecomes({"one", "two"}));

    writeFile(path + ".new", claudeUser("new"));
    // Renaming over the path puts another file there in one step, while the watcher still has the
    // old one open. Once the notice has arrived, the watcher has to be closed.
    ASSERT_EQ(std::rename(qPrintable(path + ".new"), qPrintable(path)), 0);
    processPostedEvents();
    EXPECT_FALSE(monitor.watcher(claudeKey())->isOpen());
    time.advance(0.25);
    EXPECT_TRUE(chatBecomes({"new"}));
    EXPECT_EQ(session().chat.front().id, 2); // numbering goes on
    time.advance(0.25);
    EXPECT_TRUE(monitor.watcher(claudeKey())->isOpen());

    ASSERT_TRUE(QFile::remove(path));
    processPostedEvents();
    time.advance(1);
    EXPECT_FALSE(monitor.watcher(claudeKey())->isOpen());
    EXPECT_EQ(chatTexts(), QStringList({"new"})); // a read of a missing file changes nothing

    writeFile(path, claudeUser("ba")); // shorter than what was read: read afresh
    // This event carries no path and the clock stands still, so it is the event itself that makes
    // the watcher open the path again.
    feed(AgentEvent::NeedsInput{"Wants to run make", false});
    EXPECT_TRUE(monitor.watcher(claudeKey())->isOpen());
    EXPECT_TRUE(chatBecomes({"ba"}));
}

TEST_F(TranscriptTest, AReadThatEndsAfterItsSessionIsGoneIsDropped) {
    writeFile(path, claudeUser("fix the build"));
    startTurn(EventOptions().transcriptAt(path));
    // The session goes before the test waits for its read. The result then finds no session and
    // must not bring it back.
    feed(AgentEvent::Ended{});
    // Reads run in order, so once the next session's read has arrived, the first's has.
    startTurn(in("s2").transcriptAt(path));
    ASSERT_TRUE(chatBecomes({"fix the build"}, claudeKey("s2")));
    EXPECT_FALSE(monitor.sessions.peek().contains(claudeKey()));
}

TEST_F(TranscriptTest, StoppingStopsTheWatchers) {
    writeFile(path, claudeUser("fix the build"));
    startTurn(EventOptions().transcriptAt(path));
    monitor.stop();
    EXPECT_EQ(monitor.watcher(claudeKey()), nullptr);
    // Stopping drops the watcher but keeps the session in the store.
    EXPECT_TRUE(monitor.sessions.peek().contains(claudeKey()));
}
