/*
 * Tests how the controller picks between the adapter and the fallback source, and when it restarts
 * the adapter's stream. The adapter runs a fake program as a real child process, and signals
 * travel over private system and session buses. Timers, however, run on a manual clock that moves
 * only with time.advance(). So the tests alternate between advancing the clock and waiting in real
 * time, with waitUntil() for something expected and settle() for something that must not come. The
 * calls recorded by the fake program serve as evidence of what was started and how often.
 */
#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeApplicationIcons.h"
#include "nowplaying/FakeAdapterProgram.h"
#include "nowplaying/FakeNowPlayingSource.h"
#include "nowplaying/LogCapture.h"
#include "nowplaying/MediaRemoteAdapter.h"
#include "nowplaying/NowPlayingController.h"
#include "nowplaying/Waits.h"
#include "support/ManualScheduler.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusMessage>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;
using test::FakeAdapterProgram;
using test::waitUntil;
using Kind = NowPlayingController::SourceKind;

namespace {

// The controller is given this path and the test sends the session's Unlock on it, so both must
// use the same one.
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// Lets a real process or bus deliver what it still might (for checks that nothing came).
void settle() {
    // The condition never holds, so this always spends the whole 300 ms.
    waitUntil([] { return false; }, 300);
}

// Shared set-up for the controller tests. The adapter and the controllers use the same manual
// scheduler, so one advance() moves the timers of both.
class SourceChoiceTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps gtest from running the test body, so the tests can rely on
        // both buses and the adapter.
        ASSERT_TRUE(systemBus.isRunning() && sessionBus.isRunning());
        adapter = MediaRemoteAdapter::create(program.location(), preferences, time.scheduler);
        ASSERT_TRUE(adapter);
    }

    // Builds a controller that has not been started, with bus connections of its own. Without the
    // adapter it gets a null pointer in its place. The fallback factory captures the fixture, so a
    // controller must not outlive the test that made it.
    std::unique_ptr<NowPlayingController> makeController(bool withAdapter = true) {
        return std::make_unique<NowPlayingController>(
            settings, NowPlayingController::Environment{
                          time.scheduler, time.clock, icons, withAdapter ? adapter : nullptr,
                          [this] {
                              // Keeping each source handed out lets the size of the list tell how
                              // often a controller fell back, and lets a test look at the source
                              // afterwards.
                              fallbacks.push_back(std::make_shared<test::FakeNowPlayingSource>());
                              return fallbacks.back();
                          },
                          systemBus.connect(), sessionBus.connect(), sessionPath});
    }
    int count(const QString& call) const { return int(program.calls().count(call)); }
    // The arguments are part of what is counted: if the adapter starts its stream with others,
    // this stays 0 and the waits on it run out.
    int streams() const { return count(QStringLiteral("stream --micros --debounce=50")); }
    int snapshots() const { return count(QStringLiteral("get --no-artwork")); }

    // The adapter passes its self-test and runs its stream.
    void startWithAdapter(NowPlayingController& controller) {
        // The choice and the stream's start are awaited separately, because the child records its
        // call in its own time. Without the second wait, a later check for an unchanged count
        // could still see 0. It expects exactly one stream, so it suits only the first start in a
        // test.
        controller.start();
        ASSERT_TRUE(waitUntil([&] { return controller.sourceKind() == Kind::mediaRemote; },
                              test::childWaitMs));
        ASSERT_TRUE(waitUntil([&] { return streams() == 1; }, test::childWaitMs));
    }

    // Members are destroyed in reverse order, so the fixture lets go of the adapter before the
    // scheduler, preferences and program it was created with.
    FakeAdapterProgram program;
    PreferenceDomain preferences;
    AppSettings settings{preferences};
    test::ManualTime time;
    test::FakeApplicationIcons icons;
    test::PrivateBus systemBus{test::PrivateBus::Kind::system};
    test::PrivateBus sessionBus{test::PrivateBus::Kind::session};
    std::shared_ptr<MediaRemoteAdapter> adapter;
    std::vector<std::shared_ptr<test::FakeNowPlayingSource>> fallbacks;
};

} // namespace

// Runs each case with a new program and adapter, so recorded calls start from nothing, while the
// preferences are shared and have to be reset by hand.
TEST_F(SourceChoiceTest, ChoosesByThePreferenceAndTheSelfTest) {
    struct Case {
        // No value means that the key is removed, not that it is set to an empty string.
        std::optional<const char*> preference;
        const char* testStatus;
        Kind kind;
        bool selfTestRuns;
    };
    // The preference is compared with case: "appleScript" skips the self-test, while "AppleScript"
    // counts as no such wish and the test runs. Asking for "mediaRemote" does not force it either:
    // with test status 1 the fallback is chosen.
    const Case cases[] = {
        {"appleScript", "0", Kind::appleScript, false},
        {"AppleScript", "0", Kind::mediaRemote, true},
        {"mediaRemote", "1", Kind::appleScript, true},
        {std::nullopt, "0", Kind::mediaRemote, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preference.value_or("(none)"));
        FakeAdapterProgram each;
        adapter = MediaRemoteAdapter::create(each.location(), preferences, time.scheduler);
        // The preferences outlive the case, so whatever an earlier one stored under this key must
        // not decide whether the self-test runs now.
        preferences.removeObject(QStringLiteral("mediaRemoteVerifiedFor"));
        if (c.preference)
            preferences.set(QString::fromLatin1(*c.preference), QStringLiteral("nowPlayingSource"));
        else
            preferences.removeObject(QStringLiteral("nowPlayingSource"));
        each.setFile("test-status", c.testStatus);
        fallbacks.clear();

        auto controller = makeController();
        controller->start();
        // Checked before any waiting: a preference for the fallback is settled inside start(),
        // whereas the self-test needs a child process and leaves the kind at starting.
        EXPECT_EQ(controller->sourceKind(), c.selfTestRuns ? Kind::starting : Kind::appleScript);
        ASSERT_TRUE(waitUntil([&] { return controller->sourceKind() != Kind::starting; },
                              test::childWaitMs));
        EXPECT_EQ(controller->sourceKind(), c.kind);
        EXPECT_EQ(each.calls().contains(QStringLiteral("test")), c.selfTestRuns);
        EXPECT_EQ(fallbacks.size(), c.kind == Kind::appleScript ? 1u : 0u);
        if (!fallbacks.empty()) {
            EXPECT_EQ(fallbacks[0]->starts, 1);
        }

        // Once a source is installed, start() does nothing, also after stop().
        controller->stop();
        controller->start();
        // A second self-test would be a child process, which needs real time to show up in the
        // calls.
        settle();
        EXPECT_EQ(fallbacks.size(), c.kind == Kind::appleScript ? 1u : 0u);
        EXPECT_EQ(each.calls().count(QStringLiteral("test")), c.selfTestRuns ? 1 : 0);
        controller.reset();
    }
}

// Covers both ways to the fallback: at once when there is no adapter, and later when a running
// adapter reports that it is unavailable. The first controller stays alive, so the second one's
// fallback is entry 1 of the list.
TEST_F(SourceChoiceTest, FallsBackWithoutAnAdapterAndWhenTheAdapterGivesUp) {
    auto without = makeController(false);
    without->start();
    EXPECT_EQ(without->sourceKind(), Kind::appleScript);
    ASSERT_EQ(fallbacks.size(), 1u);

    auto controller = makeController();
    startWithAdapter(*controller);
    ASSERT_TRUE(adapter->onUnavailable);
    // Calls the handler that the controller installed, standing in for an adapter that gives up.
    // The switch is complete when it returns, so nothing is awaited.
    adapter->onUnavailable();
    EXPECT_EQ(controller->sourceKind(), Kind::appleScript);
    ASSERT_EQ(fallbacks.size(), 2u);
    EXPECT_EQ(fallbacks[1]->starts, 1);
    EXPECT_FALSE(adapter->isRunning());
}

TEST_F(SourceChoiceTest, WakeAndUnlockFromTheServiceOwnersResyncOnce) {
    // Owning the well-known name is what makes this connection count as logind. The impostor below
    // sends the same signal on the same bus without owning it.
    QDBusConnection logind = systemBus.connect();
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection impostor = systemBus.connect();
    QDBusConnection screensaver = sessionBus.connect();
    ASSERT_TRUE(screensaver.registerService(QStringLiteral("org.gnome.ScreenSaver")));
    // PrepareForSleep carries true before the machine sleeps and false after it wakes, so false is
    // the wake.
    const auto sleep = [](QDBusConnection bus, bool goingToSleep) {
        QDBusMessage message = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        bus.send(message << goingToSleep);
    };
    const auto screenSaverActive = [&](bool active) {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/gnome/ScreenSaver"),
                                                          QStringLiteral("org.gnome.ScreenSaver"),
                                                          QStringLiteral("ActiveChanged"));
        screensaver.send(message << active);
    };

    // Still choosing: a wake changes nothing.
    program.setFile("test-status", "0");
    auto controller = makeController();
    sleep(logind, false);
    settle();
    startWithAdapter(*controller);
    test::LogCapture log(QStringLiteral("com.tarrow.velmora.NowPlaying"));

    // Not the owner of the name, or going to sleep, or the screensaver starting: nothing.
    sleep(impostor, false);
    sleep(logind, true);
    screenSaverActive(true);
    settle();
    // Two seconds is more than the 1.5 s delay, so a restart wrongly scheduled by one of the three
    // signals would have run by now.
    time.advance(2);
    settle();
    EXPECT_EQ(streams(), 1);

    // A wake and, a second later, the screensaver ending: one restart, 1.5 s after the
    // last of them. Each signal has reached the controller once a restart is due 1.5 s
    // after it: on a busy machine the bus takes longer than any fixed wait.
    const auto restartDue = [&] {
        // Manual time stands still during the wait, so the deadline can be compared exactly. After
        // the wake and one more second, the restart is only 0.5 s away and this is false until the
        // screensaver's signal moves it back to 1.5 s.
        return waitUntil(
            [&] {
                return time.scheduler.nextDeadline() ==
                       time.scheduler.now() + std::chrono::milliseconds(1500);
            },
            test::childWaitMs);
    };
    sleep(logind, false);
    ASSERT_TRUE(restartDue()) << "the wake";
    time.advance(1);
    screenSaverActive(false);
    ASSERT_TRUE(restartDue()) << "the screensaver's end";
    // Stops 0.1 s short of the postponed deadline. Counted from the wake this is already 2.4 s, so
    // a restart that had kept its first deadline would show here.
    time.advance(1.4);
    settle();
    EXPECT_EQ(streams(), 1);
    time.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return streams() == 2; }, test::childWaitMs));
    // The entry names the last signal, and the shorter text below shows that the wake left no
    // entry of its own.
    EXPECT_EQ(log.count(QStringLiteral("Resyncing now playing: screen unlocked")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Resyncing now playing:")), 1);

    // The session's own Unlock also counts.
    logind.send(QDBusMessage::createSignal(
        sessionPath, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Unlock")));
    ASSERT_TRUE(restartDue()) << "the session's Unlock";
    time.advance(1.5);
    ASSERT_TRUE(waitUntil([&] { return streams() == 3; }, test::childWaitMs));

    // With the fallback in use, a wake does nothing.
    adapter->onUnavailable();
    sleep(logind, false);
    settle();
    time.advance(1.5);
    settle();
    EXPECT_EQ(streams(), 3);
}

// A check takes a snapshot 30 s after the start and, on a mismatch, a second one 3 s later; only
// two mismatches in a row restart the stream. The test walks through the checks at 30, 60 and 90
// s.
TEST_F(SourceChoiceTest, HealthCheckRestartsTheStreamAfterTwoMismatches) {
    auto controller = makeController();
    startWithAdapter(*controller);
    test::LogCapture log(QStringLiteral("com.tarrow.velmora.NowPlaying"));
    // The number of timers while no second reading is due. One more than this means that the first
    // reading was compared and the second one scheduled.
    const std::size_t idle = time.scheduler.pendingCount();

    // Nothing in the record, a track in the reading: a mismatch, then a fresh reading
    // 3 s later that agrees with the record. No restart.
    program.setFile("get-output", R"({"title":"Other","playing":true})");
    time.advance(29.9);
    settle();
    EXPECT_EQ(snapshots(), 0);
    time.advance(0.1);
    ASSERT_TRUE(
        waitUntil([&] { return time.scheduler.pendingCount() == idle + 1; }, test::childWaitMs));
    EXPECT_EQ(snapshots(), 1);
    program.setFile("get-output", "{}");
    time.advance(3);
    ASSERT_TRUE(waitUntil([&] { return snapshots() == 2; }, test::childWaitMs));
    // A reading counts when the program starts; the check ends when its end has been seen.
    ASSERT_TRUE(waitUntil([&] { return !controller->isCheckingHealth(); }, test::childWaitMs));
    EXPECT_EQ(streams(), 1);

    // The next check (not held up by the last one) finds a mismatch twice: one restart.
    program.setFile("get-output", R"({"title":"Other","playing":true})");
    // The last check ended at 33 s, so 27 s more reaches 60 s: checks keep to 30 s steps and do
    // not count from the end of the one before.
    time.advance(27);
    ASSERT_TRUE(
        waitUntil([&] { return time.scheduler.pendingCount() == idle + 1; }, test::childWaitMs));
    EXPECT_EQ(snapshots(), 3);
    time.advance(3);
    ASSERT_TRUE(waitUntil([&] { return streams() == 2; }, test::childWaitMs));
    EXPECT_EQ(snapshots(), 4);
    EXPECT_EQ(log.count(QStringLiteral("Now playing fell out of sync with MPRIS")), 1);
    ASSERT_TRUE(waitUntil([&] { return !controller->isCheckingHealth(); }, test::childWaitMs));

    // A failing reading does nothing.
    program.setFile("get-status", "1");
    // From 63 s to 90 s, the third check.
    time.advance(27);
    ASSERT_TRUE(waitUntil([&] { return snapshots() == 5; }, test::childWaitMs));
    EXPECT_TRUE(waitUntil([&] { return !controller->isCheckingHealth(); }, test::childWaitMs));
    // The failed reading has scheduled no second one, so it is not taken for a mismatch.
    EXPECT_EQ(time.scheduler.pendingCount(), idle);
    EXPECT_EQ(streams(), 2);
}

TEST(NowPlayingMatchTest, ComparesTitleAndPlayingOnly) {
    NowPlayingInfo paused;
    paused.title = QStringLiteral("Song");
    paused.artist = QStringLiteral("Band");
    // Differs from the paused record in its playing state but not in its title, so the cases can
    // tell the two comparisons apart.
    NowPlayingInfo playing = paused;
    playing.isPlaying = true;
    playing.playbackRate = 1;
    const auto payload = [](const char* text) { return QJsonDocument::fromJson(text).object(); };
    struct Case {
        const char* snapshot;
        std::optional<NowPlayingInfo> info;
        bool matches;
    };
    // A missing, empty or non-string title reads as no title, which agrees only with an empty
    // record. A missing "playing" reads as false: {"title":"Song"} matches the paused song. The
    // differing artist in the fifth case is ignored.
    const Case cases[] = {
        {R"({"title":""})", std::nullopt, true},
        {R"({"title":""})", paused, false},
        {"{}", std::nullopt, true},
        {R"({"title":3})", paused, false},
        {R"({"title":"Song","playing":false,"artist":"Other"})", paused, true},
        {R"({"title":"Song","playing":false})", playing, false},
        {R"({"title":"Song"})", paused, true},
        {R"({"title":"Song","playing":true})", playing, true},
        {R"({"title":"Song","playing":true})", std::nullopt, false},
        {R"({"title":"Else","playing":true})", playing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snapshot);
        EXPECT_EQ(NowPlayingController::matches(c.info, payload(c.snapshot)), c.matches);
    }
}
