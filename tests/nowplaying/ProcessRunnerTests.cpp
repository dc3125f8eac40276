#include "nowplaying/LifelineStream.h"
#include "nowplaying/ProcessRunner.h"
#include "nowplaying/Waits.h"
#include "support/ProcessorWait.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmora;
using test::waitUntil;

namespace {

struct Outcome {
    bool done = false;
    std::optional<ProcessRunner::Result> result;
    qint64 elapsedMs = 0;
    // What a busy machine added: how long the test's threads waited for a processor meanwhile.
    qint64 waitedForProcessorMs = 0;
};

// Runs `/bin/sh -c script` and waits for the completion.
// The outcome is held by the run as well: a run that ends after a failed wait writes
// into its own copy.
Outcome runShell(const QString& script, double timeout) {
    auto run = std::make_shared<Outcome>();
    auto clock = std::make_shared<QElapsedTimer>();
    const qint64 waitedBefore = test::processorWaitMs(QStringLiteral("/proc/self/task"));
    clock->start();
    ProcessRunner::run("/bin/sh", {"-c", script}, timeout, [run, clock, waitedBefore](auto result) {
        run->done = true;
        run->result = std::move(result);
        run->elapsedMs = clock->elapsed();
        run->waitedForProcessorMs =
            test::processorWaitMs(QStringLiteral("/proc/self/task")) - waitedBefore;
    });
    EXPECT_TRUE(waitUntil([&] { return run->done; }, test::childWaitMs));
    return *run;
}

bool isAlive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

struct StreamLog {
    QByteArray bytes;
    std::optional<int> status;
};

std::expected<LifelineStream, QString> startStream(const QString& script, StreamLog& log,
                                                   const std::shared_ptr<int>& owner) {
    return LifelineStream::start(
        {"/bin/sh", {"-c", script}}, owner,
        {[&log](QByteArray b) { log.bytes += b; }, [&log](int status) { log.status = status; }});
}

} // namespace

TEST(ProcessRunnerTest, CollectsStatusAndOutputUnchanged) {
    struct Case {
        const char* script;
        int status;
        QByteArray output;
    };
    const Case cases[] = {
        {"true", 0, ""},
        {"printf ' two\\nlines \\n'; exit 3", 3, " two\nlines \n"},
        {"echo ignored >&2; printf x", 0, "x"},
        {"kill -TERM $$", SIGTERM, ""},
    };
    for (const Case& c : cases) {
        const Outcome run = runShell(c.script, 5);
        ASSERT_TRUE(run.result) << c.script;
        EXPECT_EQ(run.result->status, c.status) << c.script;
        EXPECT_EQ(run.result->output, c.output) << c.script;
    }
}

TEST(ProcessRunnerTest, AMissingExecutableGivesNoResultAtOnce) {
    struct Answer {
        bool done = false;
        std::optional<ProcessRunner::Result> result{ProcessRunner::Result{}};
    };
    auto answer = std::make_shared<Answer>();
    ProcessRunner::run("/nonexistent/program", {}, 5, [answer](auto r) {
        answer->done = true;
        answer->result = r;
    });
    EXPECT_FALSE(answer->done) << "the completion runs on a later turn of the main loop";
    test::processPostedEvents();
    EXPECT_TRUE(answer->done);
    EXPECT_FALSE(answer->result);
}

TEST(ProcessRunnerTest, TimeOutBoundsTheWaitAndKeepsTheOutput) {
    struct Case {
        const char* script;
        int status;
        qint64 atLeastMs, belowMs;
    };
    // The shell has a second to print and set its trap, even on a busy machine.
    const Case cases[] = {
        // SIGTERM at the time-out.
        {"echo before; sleep 30", SIGTERM, 1000, 1900},
        // SIGTERM ignored: SIGKILL one second later.
        {"trap '' TERM; echo before; sleep 30; sleep 30", SIGKILL, 2000, 4000},
        // A grandchild in the child's group holds the output: it ends with the group.
        {"sleep 30 & echo before", 0, 1000, 1900},
        // One that left the group is cut off one second later, with what was read.
        {"setsid sleep 5 & echo before", 0, 2000, 4000},
    };
    for (const Case& c : cases) {
        const Outcome run = runShell(c.script, 1.0);
        ASSERT_TRUE(run.result) << c.script;
        EXPECT_EQ(run.result->status, c.status) << c.script;
        EXPECT_EQ(run.result->output, "before\n") << c.script;
        EXPECT_GE(run.elapsedMs, c.atLeastMs) << c.script;
        EXPECT_LT(run.elapsedMs - run.waitedForProcessorMs, c.belowMs)
            << c.script << ": " << run.elapsedMs << " ms, of which " << run.waitedForProcessorMs
            << " ms waiting for a processor";
    }
}

TEST(LifelineStreamTest, WrapperScriptIsTheFourLines) {
    EXPECT_EQ(LifelineStream::wrapperScript.size(), 91);
    EXPECT_EQ(LifelineStream::wrapperScript.count('\n'), 3);
    EXPECT_FALSE(LifelineStream::wrapperScript.endsWith('\n'));
}

TEST(LifelineStreamTest, DeliversOutputAndTheEndOfACommandThatExits) {
    auto owner = std::make_shared<int>(0);
    StreamLog log;
    auto stream = startStream("printf 'a\\nb'; exit 7", log, owner);
    ASSERT_TRUE(stream) << stream.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return log.status.has_value(); }, test::childWaitMs));
    EXPECT_EQ(*log.status, 7);
    // The wrapper's watcher holds the output until the lifeline closes.
    stream->end();
    EXPECT_TRUE(waitUntil([&] { return log.bytes == "a\nb"; }, test::childWaitMs));
}

TEST(LifelineStreamTest, ClosingOneLifelineEndsOnlyItsCommand) {
    auto owner = std::make_shared<int>(0);
    StreamLog firstLog, secondLog;
    auto first = startStream("echo up; exec sleep 30", firstLog, owner);
    auto second = startStream("echo up; exec sleep 30", secondLog, owner);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(waitUntil([&] { return firstLog.bytes == "up\n" && secondLog.bytes == "up\n"; },
                          test::childWaitMs));

    // Had the second child inherited the first lifeline, the first would not end here.
    first->end();
    EXPECT_TRUE(waitUntil([&] { return firstLog.status.has_value(); }, test::childWaitMs));
    EXPECT_FALSE(secondLog.status.has_value());
    EXPECT_TRUE(isAlive(second->pid()));

    second->end();
    EXPECT_TRUE(waitUntil([&] { return secondLog.status.has_value(); }, test::childWaitMs));
}

TEST(LifelineStreamTest, NothingReachesAnOwnerThatIsGone) {
    auto owner = std::make_shared<int>(0);
    StreamLog log;
    auto stream = startStream("echo up; exec sleep 30", log, owner);
    ASSERT_TRUE(stream);
    const pid_t pid = stream->pid();
    owner.reset();
    stream->end();
    ASSERT_TRUE(waitUntil([&] { return !isAlive(pid); }, test::childWaitMs));
    test::processPostedEvents();
    EXPECT_TRUE(log.bytes.isEmpty());
    EXPECT_FALSE(log.status);
}

TEST(LifelineStreamTest, AShellThatCannotStartIsALaunchError) {
    StreamLog log;
    auto stream =
        LifelineStream::start({"/bin/true", {}, "/nonexistent/sh"}, std::make_shared<int>(0), {});
    EXPECT_FALSE(stream);
}
