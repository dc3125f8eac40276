/*
 * Drives the lyrics controller through track changes, switches and failures, with a local server
 * for the service, a temporary folder for the disk cache and time moved by hand. A test reports a
 * track through the fake source; the now-playing controller passes it on, and the lyrics
 * controller looks in memory, then on disk, then asks the service. Its state shows the progress:
 * off, loading, then loaded, unavailable or failed. Answers must be queued before the request that
 * should take them, and posted events must be handled before a state is checked.
 */
#include "core/AppSettings.h"
#include "fakes/FakeApplicationIcons.h"
#include "lyrics/LyricsCache.h"
#include "lyrics/LyricsController.h"
#include "lyrics/LyricsServer.h"
#include "nowplaying/FakeNowPlayingSource.h"
#include "nowplaying/NowPlayingController.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using State = LyricsController::State;

namespace {

const Lyrics songA{{{1, "A sings"}}, true, false};
const Lyrics songB{{{1, "B sings"}}, true, false};

// The parsed form of "[00:01]A sings" is one line at 1 second, which equals songA above; the texts
// and times must stay in step.
QJsonObject syncedRecordOf(const QString& line) {
    return {{"syncedLyrics", "[00:01]" + line}};
}

class LyricsControllerTest : public testing::Test {
protected:
    LyricsControllerTest() {
        nowPlaying.use(source, NowPlayingController::SourceKind::mediaRemote);
    }

    // The player reports this track; the controller's loop sees it on the next turn.
    void play(const QString& title, bool playing = true, double elapsed = 0) {
        // Artist and album are fixed and must match the keys built in storeOnDisk() and
        // diskFile(), or those files would not be found. Times go out in microseconds: an elapsed
        // 30 becomes 30000000.
        NowPlayingPayload payload{{"title", title},          {"artist", "Band"},
                                  {"album", "Album"},        {"playing", playing},
                                  {"durationMicros", 200e6}, {"elapsedTimeMicros", elapsed * 1e6}};
        source->deliver(payload);
        test::processPostedEvents();
    }
    void stop() {
        // An empty payload stands for no track.
        source->deliver(NowPlayingPayload{});
        test::processPostedEvents();
    }
    LyricsController& make() {
        // Built on request rather than with the fixture, so a test can fill the disk first. The
        // client shares the manual scheduler, which puts its back-off and the controller's retries
        // in one pending count.
        controller = std::make_unique<LyricsController>(
            settings, nowPlaying,
            LyricsController::Environment{time.scheduler, time.clock,
                                          LRCLibClient(server.origin(), time.scheduler),
                                          cacheFolder.path()});
        return *controller;
    }
    // Waits until the lookup under way has ended.
    bool settles() {
        return test::waitUntil([&] {
            // Any state but loading counts, so this returns at once if the lookup hasn't started;
            // play() handles the events that start it.
            return !std::holds_alternative<LyricsController::Loading>(controller->state());
        });
    }
    void storeOnDisk(const QString& title, const std::optional<Lyrics>& lyrics) {
        // Bypasses the controller, so the entry is on disk but not in memory.
        LyricsCache::write(cacheFolder.path(), LyricsCache::key(title, "Band", "Album"), lyrics,
                           time.clock.now());
    }
    QString diskFile(const QString& title) const {
        return cacheFolder.filePath(LyricsCache::key(title, "Band", "Album") + ".json");
    }

    PreferenceDomain preferences;
    AppSettings settings{preferences};
    test::ManualTime time;
    test::FakeApplicationIcons icons;
    NowPlayingController nowPlaying{settings, {time.scheduler, time.clock, icons, nullptr}};
    std::shared_ptr<test::FakeNowPlayingSource> source =
        std::make_shared<test::FakeNowPlayingSource>();
    test::LyricsServer server{time.scheduler};
    QTemporaryDir cacheFolder;
    // Declared last so that it is destroyed first, while the settings and the now-playing
    // controller it was given still exist.
    std::unique_ptr<LyricsController> controller;
};

} // namespace

TEST_F(LyricsControllerTest, NothingPlayingStaysOff) {
    make();
    EXPECT_EQ(controller->state(), State(LyricsController::Off{}));
    test::processPostedEvents();
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(LyricsControllerTest, MemoryThenDiskThenService) {
    storeOnDisk("A", songA);
    make();
    play("A");
    ASSERT_TRUE(settles());
    EXPECT_EQ(controller->state(), State(LyricsController::Loaded{songA})) << "from the disk";
    EXPECT_TRUE(server.requests.empty());

    // Held until the state is read: a loopback answer can arrive while events are handled.
    server.answers.push_back({200, test::record(syncedRecordOf("B sings")), true});
    play("B");
    EXPECT_EQ(controller->state(), State(LyricsController::Loading{}));
    ASSERT_TRUE(test::waitUntil([&] { return server.requests.size() == 1; }));
    server.release();
    ASSERT_TRUE(settles());
    EXPECT_EQ(controller->state(), State(LyricsController::Loaded{songB})) << "from the service";
    EXPECT_EQ(server.requests.size(), 1u);
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(diskFile("B")); }))
        << "and kept on disk";

    // Back to A: from memory at once, with no loading in between and no disk read.
    QFile::remove(diskFile("A"));
    play("A");
    // No settles() here: the state has to be right after a single turn of the loop.
    EXPECT_EQ(controller->state(), State(LyricsController::Loaded{songA}));
    EXPECT_EQ(server.requests.size(), 1u);

    // Pausing and seeking the same track start nothing.
    play("A", false, 30);
    play("A", true, 60);
    EXPECT_EQ(controller->state(), State(LyricsController::Loaded{songA}));
    EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(LyricsControllerTest, TheServiceHavingNoneIsRemembered) {
    make();
    play("A"); // five requests, all 404
    ASSERT_TRUE(settles());
    EXPECT_EQ(controller->state(), State(LyricsController::Unavailable{}));
    const std::size_t sent = server.requests.size();
    // Playing another track in between makes the return to A a new lookup. B costs the same number
    // of requests, so twice the count means that A cost none the second time.
    play("B");
    ASSERT_TRUE(settles());
    play("A");
    EXPECT_EQ(controller->state(), State(LyricsController::Unavailable{}));
    EXPECT_EQ(server.requests.size(), 2 * sent) << "A was not asked for again";
    EXPECT_EQ(LyricsCache::read(cacheFolder.path(), LyricsCache::key("A", "Band", "Album"),
                                time.clock.now()),
              LyricsCache::Hit(LyricsCache::Unavailable{}));
}

TEST_F(LyricsControllerTest, FailuresAreRetriedAfter15And60And300Seconds) {
    make();
    // One answer for the first try and three for the retries; a 403 ends a lookup after a single
    // request, so each try uses one.
    for (int i = 0; i < 4; ++i)
        server.answer(403);
    play("A");
    ASSERT_TRUE(settles());
    EXPECT_EQ(controller->state(), State(LyricsController::Failed{}));
    for (double wait : {15.0, 60.0, 300.0}) {
        const std::size_t before = server.requests.size();
        // Stopping 0.1 s short shows that the retry isn't early, the rest that it isn't late.
        time.advance(wait - 0.1);
        EXPECT_EQ(controller->state(), State(LyricsController::Failed{}));
        time.advance(0.1);
        EXPECT_EQ(controller->state(), State(LyricsController::Loading{}))
            << "after " << wait << " s";
        ASSERT_TRUE(settles());
        EXPECT_EQ(controller->state(), State(LyricsController::Failed{}));
        EXPECT_EQ(server.requests.size(), before + 1);
    }
    time.advance(3600);
    EXPECT_EQ(server.requests.size(), 4u) << "three retries, then no more";
    EXPECT_EQ(time.scheduler.pendingCount(), 0u);

    // Coming back to the track still looks it up once; a result resets the count.
    play("B");
    ASSERT_TRUE(settles());
    // Queued after B has settled, or B's lookup would take it.
    server.answer(200, test::record(syncedRecordOf("A sings")));
    play("A");
    ASSERT_TRUE(settles());
    EXPECT_EQ(controller->state(), State(LyricsController::Loaded{songA}));
}

TEST_F(LyricsControllerTest, AResultForATrackNoLongerPlayingIsDropped) {
    make();
    server.answers.push_back({200, test::record(syncedRecordOf("A sings")), true});
    play("A");
    ASSERT_TRUE(test::waitUntil([&] { return server.requests.size() == 1; }));
    // Queued once A's request has taken its own answer, so this one goes to B.
    server.answer(200, test::record(syncedRecordOf("B sings")));
    play("B");
    server.release();
    ASSERT_TRUE(settles());
    EXPECT_EQ(controller->state(), State(LyricsController::Loaded{songB}));
    // Another turn gives A's late result the chance to overwrite B's.
    test::processPostedEvents();
    EXPECT_EQ(controller->state(), State(LyricsController::Loaded{songB}));

    // A failure of the old track schedules no retry for it either.
    server.answers.push_back({403, {}, true});
    play("C");
    // A, B and C have sent one request each; C's must be under way before the track goes.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests.size() == 3; }));
    stop();
    server.release();
    test::processPostedEvents();
    EXPECT_EQ(controller->state(), State(LyricsController::Off{}));
    EXPECT_EQ(time.scheduler.pendingCount(), 0u);
}

TEST_F(LyricsControllerTest, SwitchingLyricsOffCancelsARetryAndOnShowsTheCachedResult) {
    make();
    server.answer(403);
    play("A");
    ASSERT_TRUE(settles());
    // The one pending timer is the 15-second retry; switching off has to remove it.
    ASSERT_EQ(time.scheduler.pendingCount(), 1u);
    settings.setLyricsEnabled(false);
    test::processPostedEvents();
    EXPECT_EQ(controller->state(), State(LyricsController::Off{}));
    EXPECT_EQ(time.scheduler.pendingCount(), 0u);

    // Held until the state is read: a loopback answer can arrive while events are handled.
    server.answers.push_back({200, test::record(syncedRecordOf("A sings")), true});
    // A failure isn't cached, so switching on starts a new lookup at once instead of showing it
    // again.
    settings.setLyricsEnabled(true);
    test::processPostedEvents();
    EXPECT_EQ(controller->state(), State(LyricsController::Loading{})) << "nothing cached yet";
    ASSERT_TRUE(test::waitUntil([&] { return server.requests.size() == 2; }));
    server.release();
    ASSERT_TRUE(settles());
    EXPECT_EQ(controller->state(), State(LyricsController::Loaded{songA}));

    settings.setLyricsEnabled(false);
    test::processPostedEvents();
    settings.setLyricsEnabled(true);
    test::processPostedEvents();
    EXPECT_EQ(controller->state(), State(LyricsController::Loaded{songA})) << "from memory";
    EXPECT_EQ(server.requests.size(), 2u);
}

TEST_F(LyricsControllerTest, ALookupOutlivesItsControllerAndStillFillsTheDisk) {
    make();
    server.answers.push_back({200, test::record(syncedRecordOf("A sings")), true});
    play("A");
    ASSERT_TRUE(test::waitUntil([&] { return server.requests.size() == 1; }));
    // The request is already at the server, so the lookup has to finish and write the file without
    // the controller.
    controller.reset();
    server.release();
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(diskFile("A")); }));
}

TEST_F(LyricsControllerTest, TheMemoryCacheIsEmptiedWhenItIsFull) {
    const auto title = [](int i) { return QStringLiteral("Track %1").arg(i); };
    // 302 tracks, 0 to 301, are on disk, so filling the memory needs no request.
    for (int i = 0; i <= 301; ++i)
        storeOnDisk(title(i), songA);
    make();
    for (int i = 0; i <= 301; ++i) {
        play(title(i));
        ASSERT_TRUE(settles()) << i;
    }
    // Without their disk files, only memory can still give these two their lyrics; the
    // service knows neither.
    QFile::remove(diskFile(title(300)));
    QFile::remove(diskFile(title(301)));
    // Five for each of the two tracks, enough for a complete lookup of both.
    for (int i = 0; i < 10; ++i)
        server.answer(404);
    play(title(300));
    ASSERT_TRUE(settles());
    // Memory takes 301 results. The 302nd, track 301, clears it and is then stored, so track 300
    // is gone and track 301 is there.
    EXPECT_NE(controller->state(), State(LyricsController::Loaded{songA}))
        << "the 302nd result emptied the memory";
    EXPECT_FALSE(server.requests.empty());
    const auto asked = server.requests.size();
    play(title(301));
    ASSERT_TRUE(settles());
    EXPECT_EQ(controller->state(), State(LyricsController::Loaded{songA})) << "kept after emptying";
    EXPECT_EQ(server.requests.size(), asked);
}
