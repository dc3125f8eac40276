/*
 * Tests how MediaRemoteAdapter runs its helper program and reads the results. A fake program takes
 * the helper's place: files set its output and exit status, and calls() lists the command lines it
 * was started with. Answers arrive through callbacks on the event loop, so the fixture's verify()
 * and snapshot() wait for them and return plain values. The tests without the fixture cover the
 * conversion of seek positions, a program that cannot start, and preferences that go away too
 * early.
 */
#include "core/PreferenceDomain.h"
#include "nowplaying/FakeAdapterProgram.h"
#include "nowplaying/LogCapture.h"
#include "nowplaying/MediaRemoteAdapter.h"
#include "nowplaying/Waits.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using test::waitUntil;

namespace {

const QString verifiedKey = "mediaRemoteVerifiedFor";

class AdapterCommandTest : public testing::Test {
protected:
    void SetUp() override {
        adapter = MediaRemoteAdapter::create(program.location(), preferences, scheduler);
        ASSERT_TRUE(adapter);
    }

    // The answers are held by the calls as well: one that comes after a failed wait
    // writes into its own copy, not into a test that is gone.
    std::optional<bool> verify() {
        auto answer = std::make_shared<std::optional<bool>>();
        adapter->verify([answer](bool passed) { *answer = passed; });
        EXPECT_TRUE(waitUntil([&] { return answer->has_value(); }, test::childWaitMs));
        return *answer;
    }

    struct Snapshot {
        // Tells an answer without a payload from no answer yet; the payload is empty in both.
        bool done = false;
        std::optional<NowPlayingPayload> payload;
    };
    Snapshot snapshot() {
        auto result = std::make_shared<Snapshot>();
        adapter->snapshot([result](auto payload) {
            result->done = true;
            result->payload = std::move(payload);
        });
        EXPECT_TRUE(waitUntil([&] { return result->done; }, test::childWaitMs));
        return *result;
    }

    test::FakeAdapterProgram program;
    PreferenceDomain preferences;
    test::ManualScheduler scheduler;
    std::shared_ptr<MediaRemoteAdapter> adapter;
};

} // namespace

TEST_F(AdapterCommandTest, APassedSelfTestIsRememberedForThisVersion) {
    test::LogCapture log("com.tarrow.velmora.MediaRemoteAdapter");
    // A result stored under another key must not count, so the first verify() still has to run the
    // program, and then replaces the stored text.
    preferences.set(QStringLiteral("an older system | 0.0.1"), verifiedKey);
    EXPECT_EQ(verify(), true);
    EXPECT_EQ(program.calls(), QStringList{"test"});
    EXPECT_EQ(preferences.string(verifiedKey), MediaRemoteAdapter::verificationKey());
    EXPECT_EQ(log.messages(), QStringList{"MPRIS self-test passed"});

    // Remembered: nothing runs, nothing is logged.
    EXPECT_EQ(verify(), true);
    EXPECT_EQ(program.calls().size(), 1);
    EXPECT_EQ(log.messages().size(), 1);
}

TEST_F(AdapterCommandTest, AFailedSelfTestIsNotRemembered) {
    test::LogCapture log("com.tarrow.velmora.MediaRemoteAdapter");
    program.setFile("test-status", "1");
    EXPECT_EQ(verify(), false);
    EXPECT_EQ(verify(), false);
    EXPECT_EQ(program.calls().size(), 2);
    // Nothing was stored, which is why the second verify() ran the program again.
    EXPECT_FALSE(preferences.object(verifiedKey).isValid());
    EXPECT_EQ(log.count("MPRIS self-test failed"), 2);
}

TEST_F(AdapterCommandTest, SnapshotReadsTheOneShotPayload) {
    struct Case {
        QByteArray output;
        QByteArray status;
        std::optional<QByteArray> payload; // compact JSON; none: no snapshot
    };
    // Valid JSON that is not an object counts as an empty payload, while text that is not JSON
    // gives no snapshot. A failed exit status gives none either, even with good output.
    const Case cases[] = {
        {R"({"title":"A","playing":true})", "0", QByteArray(R"({"playing":true,"title":"A"})")},
        {"null\n", "0", QByteArray("{}")},
        {"[1,2]", "0", QByteArray("{}")},
        {"7", "0", QByteArray("{}")},
        {"not json", "0", std::nullopt},
        {"1, 2", "0", std::nullopt},
        {R"({"title":"A"})", "1", std::nullopt},
    };
    for (const Case& c : cases) {
        program.setFile("get-output", c.output);
        program.setFile("get-status", c.status);
        const Snapshot result = snapshot();
        // Must stop the test on a difference, because the payload is dereferenced below.
        ASSERT_EQ(result.payload.has_value(), c.payload.has_value()) << c.output.toStdString();
        if (c.payload) {
            EXPECT_EQ(QJsonDocument(*result.payload).toJson(QJsonDocument::Compact), *c.payload);
        }
    }
    EXPECT_EQ(program.calls().first(), "get --no-artwork");
}

TEST_F(AdapterCommandTest, CommandsAndSeeksRunTheProgramWithTheirNumbers) {
    for (NowPlayingCommand command : allCases<NowPlayingCommand>())
        adapter->send(command);
    adapter->seek(2.5);
    adapter->seek(-3);
    // Six commands and two seeks make eight processes.
    ASSERT_TRUE(waitUntil([&] { return program.calls().size() == 8; }, test::childWaitMs));
    // Each runs as a process of its own, so they may start in any order.
    QStringList calls = program.calls();
    calls.sort();
    // Sorted as text, so the seeks come first. 2.5 seconds become 2500000 microseconds and the
    // negative position becomes 0. The command numbers leave out 3.
    EXPECT_EQ(calls.join(", ").toStdString(),
              "seek 0, seek 2500000, send 0, send 1, send 2, send 4, send 5, send 6");
}

TEST(AdapterSeekTest, PositionsBecomeWholeMicrosecondsWithinRange) {
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    // Half a microsecond rounds up to 1, and 1.0000004 seconds are 1000000.4 microseconds, so
    // 1000000. Negative and non-finite positions become 0. Finite ones too large for the type stop
    // at its largest value, as converting them directly would be undefined.
    const std::pair<double, qint64> cases[] = {
        {2.5, 2'500'000},
        {0.0000005, 1}, // halves away from zero
        {1.0000004, 1'000'000},
        {-3, 0},
        {std::nan(""), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {1e300, largest},
        {9223372036854.775807, largest},
    };
    for (const auto& [seconds, micros] : cases)
        EXPECT_EQ(MediaRemoteAdapter::seekMicroseconds(seconds), micros) << seconds;
}

TEST(AdapterCommandFailureTest, ACommandThatCannotStartIsLogged) {
    PreferenceDomain preferences;
    test::ManualScheduler scheduler;
    const QString path = test::home() + "/adapter";
    test::writeFile(path, "#!/bin/sh\n", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    auto adapter = MediaRemoteAdapter::create({path}, preferences, scheduler);
    ASSERT_TRUE(adapter);
    // The program is there when the adapter is made and gone before the first command, so it is
    // the start that fails.
    QFile::remove(path);

    test::LogCapture log("com.tarrow.velmora.MediaRemoteAdapter");
    adapter->send(NowPlayingCommand::play);
    // Checked without waiting: the failure is logged before send() returns.
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith(R"(Adapter command ["send", "0"] failed: )"))
        << log.messages().first().toStdString();

    auto verified = std::make_shared<std::optional<bool>>();
    adapter->verify([verified](bool passed) { *verified = passed; });
    ASSERT_TRUE(waitUntil([&] { return verified->has_value(); }, test::childWaitMs));
    // A self-test that cannot start still answers, and the answer is no.
    EXPECT_FALSE(**verified);
}

// Whoever waits for the self-test's answer may keep the adapter alive past the preferences
// it was given (a test that failed, an app shutting down): the answer still comes, and
// nothing is written into preferences that are gone.
TEST(AdapterCommandLifeTest, ASelfTestThatEndsAfterThePreferencesLeavesThemAlone) {
    test::FakeAdapterProgram program;
    test::ManualScheduler scheduler;
    auto preferences = std::make_unique<PreferenceDomain>();
    // Only the preferences are held by pointer, so they can be destroyed while the adapter, the
    // program and the scheduler live on.
    auto adapter = MediaRemoteAdapter::create(program.location(), *preferences, scheduler);
    ASSERT_TRUE(adapter);
    auto answer = std::make_shared<std::optional<bool>>();
    adapter->verify([answer](bool passed) { *answer = passed; });
    // The child's end is seen on the event loop, which has not run yet.
    preferences.reset();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }, test::childWaitMs));
    EXPECT_EQ(**answer, true);
    // The program did run, so the answer comes from a real self-test and not from a remembered
    // one.
    EXPECT_EQ(program.calls(), QStringList{"test"});
}
