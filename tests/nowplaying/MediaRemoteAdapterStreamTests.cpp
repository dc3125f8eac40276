/*
 * Runs the stream side of MediaRemoteAdapter against a fake program, a shell script that is a real
 * child process and is fed through pipes. The fixture collects what the adapter reports through
 * its two callbacks, and a test writes to launch n by passing n to the program. Two clocks are at
 * work: output and exits of the process arrive in real time and are polled for, while holds and
 * relaunch delays pass only when the manual scheduler is advanced. A test must therefore wait for
 * an event to be handled before it advances the time that depends on it.
 */
#include "core/PreferenceDomain.h"
#include "nowplaying/FakeAdapterProgram.h"
#include "nowplaying/LogCapture.h"
#include "nowplaying/MediaRemoteAdapter.h"
#include "nowplaying/Waits.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;
using test::FakeAdapterProgram;
using test::waitUntil;

namespace {

struct Update {
    QByteArray payload;
    bool isDiff;
    // Lets whole vectors of updates be compared, so a failed check covers order, content and the
    // diff flag together.
    bool operator==(const Update&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable JSON in failures; it must
// stay in the namespace of Update.
void PrintTo(const Update& u, std::ostream* os) {
    *os << u.payload.toStdString() << (u.isDiff ? " diff" : "");
}

Update update(const char* payload, bool isDiff = false) {
    return {payload, isDiff};
}

class AdapterStreamTest : public testing::Test {
protected:
    explicit AdapterStreamTest(const QString& body = FakeAdapterProgram::streamFromFifo)
        : program(body) {}

    void SetUp() override {
        // Calls the virtual location() here and not in the constructor, where a derived fixture's
        // override would not be reached yet.
        adapter = MediaRemoteAdapter::create(location(), preferences, scheduler);
        ASSERT_TRUE(adapter);
        adapter->onUpdate = [this](const NowPlayingPayload& payload, bool isDiff) {
            // Compact JSON has no whitespace, so the expected payloads can be written as plain
            // text.
            updates.push_back({QJsonDocument(payload).toJson(QJsonDocument::Compact), isDiff});
        };
        adapter->onUnavailable = [this] { ++unavailable; };
    }
    virtual MediaRemoteAdapter::Location location() { return program.location(); }

    int launches() const { return int(program.calls().size()); }
    // Waits until the stream's end has been handled and a relaunch is scheduled.
    bool waitForRelaunchScheduled(int timeoutMs = 5000) {
        // Counts every pending entry, and a held first report is one too: use this only when no
        // report is held. The relaunch itself does not run until the test advances the scheduler.
        return waitUntil([&] { return scheduler.pendingCount() == 1; }, timeoutMs);
    }
    // Lets a real process deliver what it still might (for checks that nothing arrives).
    static void settle() {
        // The condition never holds, so this takes the full 300 ms of real time. The manual
        // scheduler does not move meanwhile.
        waitUntil([] { return false; }, 300);
    }

    FakeAdapterProgram program;
    PreferenceDomain preferences;
    test::ManualScheduler scheduler;
    // Declared after the scheduler and preferences it was created with, so the fixture lets go of
    // it before they are destroyed.
    std::shared_ptr<MediaRemoteAdapter> adapter;
    std::vector<Update> updates;
    int unavailable = 0;
};

} // namespace

TEST_F(AdapterStreamTest, RunsTheStreamCommandBehindTheLifeline) {
    adapter->start();
    adapter->start();
    ASSERT_TRUE(waitUntil([&] { return launches() == 1; }, test::childWaitMs));
    // Gives a second launch, had the repeated start caused one, time to show up in the calls.
    settle();
    EXPECT_EQ(program.calls(), QStringList{"stream --micros --debounce=50"});
    EXPECT_TRUE(adapter->isRunning());
}

TEST_F(AdapterStreamTest, CutsLinesAcrossChunksAndSkipsWhatIsNoReport) {
    adapter->start();
    ASSERT_TRUE(program.write(1, R"({"payload":{"ti)"));
    // Completes the key cut in the middle: "ti" and "tle" make "title". The five lines after it
    // yield nothing: an empty one, an array, an object without a payload, a payload that is a
    // number, and text that is not JSON.
    ASSERT_TRUE(program.write(1, "tle\":\"A\"}}\n\n[1]\n{}\n{\"payload\":3}\nnot json\n"
                                 R"({"payload":{"artist":"B"},"diff":true})"
                                 "\n"
                                 R"({"payload":{"x":1}})"
                                 "\r"
                                 R"({"payload":{"z":0}})"
                                 "\n"
                                 R"({"payload":{"x":1},"diff":"yes"})"
                                 "\n"
                                 R"({"payload":{"y":2}})"));
    // The x and z objects joined by the carriage return form one invalid line and are dropped, so
    // the third update comes from the line after them. Its "diff" is the string "yes", not true,
    // and so it counts as a full report.
    const std::vector<Update> expected{update(R"({"title":"A"})"),
                                       update(R"({"artist":"B"})", true), update(R"({"x":1})")};
    // At least three, not exactly: a surplus update then shows up in the comparison below.
    ASSERT_TRUE(waitUntil([&] { return updates.size() >= 3; }, test::childWaitMs));
    settle();
    // A carriage return ends no line, and the last line waits for its line feed.
    EXPECT_EQ(updates, expected);
    ASSERT_TRUE(program.write(1, "\n"));
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 4; }, test::childWaitMs));
    EXPECT_EQ(updates.back(), update(R"({"y":2})"));
}

TEST_F(AdapterStreamTest, HoldsAFirstReportWithoutATitleBriefly) {
    adapter->start();
    ASSERT_TRUE(program.write(1, "{\"payload\":{\"playing\":false}}\n"));
    settle();
    EXPECT_TRUE(updates.empty());
    // The 300 ms of settling do not count towards the hold: 0.59 s is just short of it, and the
    // next 0.01 s completes the 600 ms.
    scheduler.advance(0.59);
    EXPECT_TRUE(updates.empty());
    scheduler.advance(0.01);
    EXPECT_EQ(updates, std::vector{update(R"({"playing":false})")});

    // A report that follows within 600 ms replaces the held one.
    adapter->restart();
    // The second stream has a first report of its own, so the empty payload is held again. The
    // next one has no title either but is delivered, being no longer the first.
    ASSERT_TRUE(program.write(2, "{\"payload\":{}}\n{\"payload\":{\"playing\":true}}\n"));
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 2; }, test::childWaitMs));
    scheduler.advance(1);
    EXPECT_EQ(updates.back(), update(R"({"playing":true})"));
    EXPECT_EQ(updates.size(), 2u);
}

TEST_F(AdapterStreamTest, DeliversAFirstDiffOrTitledReportAtOnce) {
    adapter->start();
    // The key is enough: a title of null still counts as a titled report.
    ASSERT_TRUE(program.write(1, "{\"payload\":{\"title\":null}}\n"));
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 1; }, test::childWaitMs));
    adapter->restart();
    ASSERT_TRUE(program.write(2, "{\"payload\":{\"playing\":true},\"diff\":true}\n"));
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 2; }, test::childWaitMs));
    EXPECT_EQ(updates.back(), update(R"({"playing":true})", true));
}

TEST_F(AdapterStreamTest, StopDropsTheHeldReportAndEverythingAfter) {
    adapter->start();
    ASSERT_TRUE(program.write(1, "{\"payload\":{}}\n"));
    // Lets the report reach the adapter and be held, so that stop has something to drop.
    settle();
    adapter->stop();
    scheduler.advance(1);
    // The old stream still writes and ends: neither reaches anyone nor relaunches it.
    ASSERT_TRUE(program.write(1, "{\"payload\":{\"title\":\"late\"}}\n"));
    program.close(1);
    settle();
    // Well past the longest relaunch delay of 30 s, so a relaunch left scheduled would run here.
    scheduler.advance(60);
    EXPECT_TRUE(updates.empty());
    EXPECT_FALSE(adapter->isRunning());
    EXPECT_EQ(launches(), 1);
}

TEST_F(AdapterStreamTest, RestartIgnoresTheOldStream) {
    adapter->restart(); // not running: nothing
    settle();
    EXPECT_EQ(launches(), 0);

    adapter->start();
    ASSERT_TRUE(waitUntil([&] { return launches() == 1; }, test::childWaitMs));
    // The first stream is reading before the restart (on a busy machine it may not have
    // opened its pipe yet when the restart comes).
    ASSERT_TRUE(program.write(1, ""));
    adapter->restart();
    ASSERT_TRUE(waitUntil([&] { return launches() == 2; }, test::childWaitMs));
    ASSERT_TRUE(program.write(1, "{\"payload\":{\"title\":\"old\"}}\n"));
    program.close(1);
    ASSERT_TRUE(program.write(2, "{\"payload\":{\"title\":\"new\"}}\n"));
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 1; }, test::childWaitMs));
    settle();
    EXPECT_EQ(updates, std::vector{update(R"({"title":"new"})")});
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "the old stream's end schedules nothing";
}

TEST_F(AdapterStreamTest, AStreamThatKeepsDeliveringIsRelaunchedAfterOneSecond) {
    adapter->start();
    // Here n is the launch, its pipe and the number of updates so far. Four rounds go beyond the
    // three launches after which silent streams are given up: a delivered report keeps the delay
    // at 1 s and the failures from adding up.
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(program.write(n, "{\"payload\":{\"title\":\"T\"}}\n"));
        ASSERT_TRUE(waitUntil([&] { return int(updates.size()) == n; }, test::childWaitMs));
        program.close(n);
        ASSERT_TRUE(waitForRelaunchScheduled()) << n;
        scheduler.advance(0.99);
        EXPECT_EQ(launches(), n);
        scheduler.advance(0.01);
        ASSERT_TRUE(waitUntil([&] { return launches() == n + 1; }, test::childWaitMs));
    }
    EXPECT_EQ(unavailable, 0);
    EXPECT_TRUE(adapter->isRunning());
}

TEST_F(AdapterStreamTest, GivesUpAfterTheThirdSilentLaunch) {
    test::LogCapture log("com.tarrow.velmora.MediaRemoteAdapter");
    adapter->start();
    int n = 1;
    for (double wait : {1.0, 2.0}) {
        // Closing the pipe with nothing written ends the stream with status 0 and no report, which
        // counts as a failure despite the status.
        program.close(n);
        ASSERT_TRUE(waitForRelaunchScheduled());
        scheduler.advance(wait - 0.01);
        EXPECT_EQ(launches(), n);
        scheduler.advance(0.01);
        ++n;
        ASSERT_TRUE(waitUntil([&] { return launches() == n; }, test::childWaitMs));
    }
    // The third silent end schedules no relaunch, so only the first two log a restart.
    program.close(3);
    ASSERT_TRUE(waitUntil([&] { return unavailable == 1; }, test::childWaitMs));
    EXPECT_FALSE(adapter->isRunning());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(log.count("Adapter stream exited with status 0, restarting"), 2);
    EXPECT_EQ(log.count("Adapter stream keeps failing (status 0); giving up"), 1);
}

namespace {
// The first stream writes more than the longest line without a line feed, then idles.
class AdapterOverlongLineTest : public AdapterStreamTest {
protected:
    // Zero bytes contain no line feed, and one byte more than the limit is enough to pass it. The
    // usual script follows the semicolon whether or not the test on $n holds, so the second launch
    // reads its pipe as normal.
    AdapterOverlongLineTest()
        : AdapterStreamTest(QStringLiteral("[ $n -eq 1 ] && head -c %1 /dev/zero; %2")
                                .arg(MediaRemoteAdapter::longestLine + 1)
                                .arg(FakeAdapterProgram::streamFromFifo)) {}
};
} // namespace

TEST_F(AdapterOverlongLineTest, AStreamWithoutLineFeedsIsEndedAndLaunchedAgain) {
    test::LogCapture log("com.tarrow.velmora.MediaRemoteAdapter");
    adapter->start();
    // 32 MiB through a pipe into the sanitizer build: on a loaded machine that alone took
    // more than the usual 5 s.
    ASSERT_TRUE(waitForRelaunchScheduled(20000));
    EXPECT_EQ(log.count(QStringLiteral("Adapter stream wrote %1 bytes without a line feed")
                            .arg(MediaRemoteAdapter::longestLine + 1)),
              1);
    // Running means started and not given up or stopped: it stays true while no process exists and
    // a relaunch is due.
    EXPECT_TRUE(adapter->isRunning());
    scheduler.advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return launches() == 2; }, test::childWaitMs));
    ASSERT_TRUE(program.write(2, "{\"payload\":{\"title\":\"T\"}}\n"));
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 1; }, test::childWaitMs));
    EXPECT_EQ(updates.front(), update(R"({"title":"T"})"));
}

namespace {
class AdapterLaunchFailureTest : public AdapterStreamTest {
protected:
    MediaRemoteAdapter::Location location() override {
        // The program itself exists, so create() accepts it; starting fails because of the shell.
        return {program.path(), QStringLiteral("/nonexistent/sh")};
    }
};
} // namespace

TEST_F(AdapterLaunchFailureTest, FailedLaunchesBackOffUpToThirtySecondsWithoutGivingUp) {
    test::LogCapture log("com.tarrow.velmora.MediaRemoteAdapter");
    const QString failure = "Could not start the adapter";
    adapter->start();
    // No wait is needed: the failure is logged before start() returns.
    EXPECT_EQ(log.count(failure), 1);
    int failures = 1;
    // The delay doubles from 1 s to 16 s; the next would be 32 s and is capped at 30 s. Each step
    // checks that nothing is tried 0.01 s early.
    for (double wait : {1.0, 2.0, 4.0, 8.0, 16.0, 30.0, 30.0}) {
        scheduler.advance(wait - 0.01);
        EXPECT_EQ(log.count(failure), failures) << wait;
        scheduler.advance(0.01);
        EXPECT_EQ(log.count(failure), ++failures) << wait;
    }
    EXPECT_TRUE(adapter->isRunning());
    EXPECT_EQ(unavailable, 0);

    // A restart starts the back-off over.
    adapter->restart();
    // The restart tries at once, without waiting out the 30 s still pending, and the next try
    // comes after 1 s again.
    EXPECT_EQ(log.count(failure), ++failures);
    scheduler.advance(1.0);
    EXPECT_EQ(log.count(failure), ++failures);
}

TEST(AdapterLocationTest, AMissingOrNonExecutableProgramGivesNoAdapter) {
    PreferenceDomain preferences;
    test::ManualScheduler scheduler;
    const QString plain = test::home() + "/adapter";
    // The file exists but lacks the execute permission, which sets it apart from the missing path.
    test::writeFile(plain, {}, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(MediaRemoteAdapter::create({"/nonexistent/adapter"}, preferences, scheduler));
    EXPECT_FALSE(MediaRemoteAdapter::create({plain}, preferences, scheduler));
    // Only the permissions change, so the same path being accepted next shows that they were the
    // reason for the refusal.
    QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(MediaRemoteAdapter::create({plain}, preferences, scheduler));
}
