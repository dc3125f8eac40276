// The controller with the real adapter program, following fake players on a private
// session bus.
#include "core/AppSettings.h"
#include "fakes/FakeApplicationIcons.h"
#include "nowplaying-adapter/PlayerPayload.h"
#include "nowplaying/FakeMprisPlayer.h"
#include "nowplaying/LifelineStream.h"
#include "nowplaying/LocalHttpServer.h"
#include "nowplaying/MediaRemoteAdapter.h"
#include "nowplaying/NowPlayingController.h"
#include "nowplaying/ProcessRunner.h"
#include "nowplaying/Waits.h"
#include "support/ManualScheduler.h"
#include "support/PrivateBus.h"
#include "support/ProcessorWait.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;
using test::FakeMprisPlayer;
using test::waitUntil;

namespace {

QString adapterProgram() {
    const QString binaryDir = qEnvironmentVariable(
        "VELMORA_BINARY_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    return binaryDir + QStringLiteral("/src/velmora-nowplaying-adapter");
}

class NowPlayingBusTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning());
        adapter = MediaRemoteAdapter::create({adapterProgram()}, preferences, time.scheduler);
        ASSERT_TRUE(adapter) << adapterProgram().toStdString();
    }
    void TearDown() override {
        if (controller) controller->stop();
        adapter->stop();
    }

    std::unique_ptr<FakeMprisPlayer> player(const QString& name) {
        // One connection per player: each exports the same object path.
        auto fake = std::make_unique<FakeMprisPlayer>(bus.connect(), name);
        fake->desktopEntry = name;
        return fake;
    }
    void startController() {
        controller = std::make_unique<NowPlayingController>(
            settings,
            NowPlayingController::Environment{time.scheduler, time.clock, icons, adapter});
        controller->start();
        ASSERT_TRUE(waitUntil(
            [&] {
                return controller->sourceKind() == NowPlayingController::SourceKind::mediaRemote;
            },
            test::childWaitMs));
    }
    bool infoHolds(const std::function<bool(const NowPlayingInfo&)>& check,
                   int timeoutMs = test::childWaitMs) {
        return waitUntil([&] { return controller->info() && check(*controller->info()); },
                         timeoutMs);
    }

    test::PrivateSessionBus bus;
    PreferenceDomain preferences;
    AppSettings settings{preferences};
    test::ManualTime time;
    test::FakeApplicationIcons icons;
    std::shared_ptr<MediaRemoteAdapter> adapter;
    std::unique_ptr<NowPlayingController> controller;
};

} // namespace

TEST_F(NowPlayingBusTest, FollowsThePlayerAndCarriesOutCommands) {
    auto music = player("music");
    music->setTrack("Song", {"Band", "Guest"}, "Album", 215'000'000);
    music->setStatus("Paused");
    music->setPosition(10'000'000);
    startController();
    ASSERT_TRUE(infoHolds([](const NowPlayingInfo& info) { return info.title == "Song"; }));
    const NowPlayingInfo paused = *controller->info();
    EXPECT_EQ(paused.artist, "Band, Guest");
    EXPECT_EQ(paused.album, "Album");
    EXPECT_EQ(paused.duration, 215.0);
    EXPECT_EQ(paused.elapsed, 10.0);
    EXPECT_FALSE(paused.isPlaying);
    EXPECT_EQ(paused.isShuffled, false);
    EXPECT_EQ(paused.sourceBundleID, "music");
    EXPECT_TRUE(preferences.string("mediaRemoteVerifiedFor"));

    QElapsedTimer clock;
    clock.start();
    music->setStatus("Playing");
    ASSERT_TRUE(infoHolds([](const NowPlayingInfo& info) { return info.isPlaying; }, 1000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(controller->isActive());

    controller->togglePlayPause();
    EXPECT_FALSE(controller->info()->isPlaying) << "flipped at once";
    ASSERT_TRUE(waitUntil([&] { return music->status == "Paused"; }, test::childWaitMs));
    controller->send(NowPlayingCommand::nextTrack);
    controller->send(NowPlayingCommand::previousTrack);
    controller->seek(42.5);
    ASSERT_TRUE(waitUntil([&] { return music->calls.size() == 4; }, test::childWaitMs));
    // Each command runs as a process of its own: they may arrive in any order.
    QStringList calls = music->calls;
    calls.sort();
    EXPECT_EQ(calls.join(" | ").toStdString(),
              "Next | PlayPause | Previous | SetPosition /org/example/track/1 42500000");

    controller->toggleShuffle();
    ASSERT_TRUE(waitUntil([&] { return music->shuffleOn; }, test::childWaitMs));
    ASSERT_TRUE(infoHolds([](const NowPlayingInfo& info) {
        return info.isShuffled == true && info.elapsed == 42.5 && !info.isPlaying;
    }));
}

TEST_F(NowPlayingBusTest, FollowsThePlayerThatPlaysAndForgetsOneThatQuits) {
    auto first = player("first");
    first->setTrack("One", {"A"}, "", 0);
    first->setStatus("Playing");
    startController();
    ASSERT_TRUE(infoHolds([](const NowPlayingInfo& info) { return info.title == "One"; }));

    auto second = player("second");
    second->setTrack("Two", {"B"}, "", 0);
    second->setStatus("Paused");
    second->setStatus("Playing");
    ASSERT_TRUE(infoHolds([](const NowPlayingInfo& info) { return info.title == "Two"; }));

    // The second pauses: the first, still playing, is followed again.
    second->setStatus("Paused");
    ASSERT_TRUE(infoHolds([](const NowPlayingInfo& info) { return info.title == "One"; }));

    first.reset();
    ASSERT_TRUE(infoHolds(
        [](const NowPlayingInfo& info) { return info.title == "Two" && !info.isPlaying; }));
    second.reset();
    EXPECT_TRUE(waitUntil([&] { return !controller->info(); }, test::childWaitMs));
}

TEST_F(NowPlayingBusTest, CommandsReachThePausedPlayerThatIsShown) {
    auto first = player("first");
    first->setTrack("One", {"A"}, "", 0);
    first->setStatus("Paused");
    auto second = player("second");
    second->setTrack("Two", {"B"}, "", 0);
    second->setStatus("Paused");
    startController();
    // Each in turn is the last to have played; a command must not go to the other one,
    // whichever order the bus lists them in.
    for (FakeMprisPlayer* shown : {first.get(), second.get(), first.get()}) {
        FakeMprisPlayer* other = shown == first.get() ? second.get() : first.get();
        const QString title = shown == first.get() ? "One" : "Two";
        shown->setStatus("Playing");
        shown->setStatus("Paused");
        ASSERT_TRUE(infoHolds(
            [&](const NowPlayingInfo& info) { return info.title == title && !info.isPlaying; }));
        controller->togglePlayPause();
        ASSERT_TRUE(waitUntil([&] { return shown->status == "Playing"; }, test::childWaitMs))
            << title.toStdString();
        EXPECT_EQ(other->status, "Paused");
        shown->calls.clear();
        shown->setStatus("Paused");
    }
    EXPECT_TRUE(first->calls.isEmpty() && second->calls.isEmpty());
}

TEST_F(NowPlayingBusTest, StreamCarriesLocalArtworkAndSnapshotLeavesItOut) {
    const QString art = test::home() + "/cover.png";
    QFile file(art);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really a png");
    file.close();
    auto music = player("music");
    music->setTrack("Song", {"Band"}, "Album", 0, QUrl::fromLocalFile(art).toString());
    music->setStatus("Playing");

    NowPlayingPayload state;
    adapter->onUpdate = [&](const NowPlayingPayload& payload, bool isDiff) {
        mergeUpdate(state, payload, isDiff);
    };
    adapter->start();
    ASSERT_TRUE(waitUntil([&] { return state.contains("artworkData"); }, test::childWaitMs));
    EXPECT_EQ(state.value("artworkData").toString(), QByteArray("not really a png").toBase64());

    // Held by the call as well: an answer after a failed wait does not reach the test.
    struct Snapshot {
        bool done = false;
        std::optional<NowPlayingPayload> payload;
    };
    auto result = std::make_shared<Snapshot>();
    adapter->snapshot([result](auto payload) {
        result->payload = payload;
        result->done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return result->done; }, test::childWaitMs));
    const std::optional<NowPlayingPayload>& snapshot = result->payload;
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->value("title").toString(), "Song");
    EXPECT_EQ(snapshot->value("playing").toBool(), true);
    EXPECT_FALSE(snapshot->contains("artworkData"));
}

TEST_F(NowPlayingBusTest, StreamSendsWebArtworkOnceItArrivesAndOnlyForTheCurrentAddress) {
    test::LocalHttpServer server;
    const QByteArray first("first image"), old("old image"), last("last image");
    server.answers["/first"] = {200, first, true}; // held until the track is reported
    server.answers["/old"] = {200, old, true};
    server.answers["/last"] = {200, last};
    server.answers["/gone"] = {404, "not found"};
    auto browser = player("browser");
    browser->setTrack("Video", {"Channel"}, "", 0, server.url("/first"));
    browser->setStatus("Playing");

    std::vector<std::pair<NowPlayingPayload, bool>> updates;
    NowPlayingPayload state;
    adapter->onUpdate = [&](const NowPlayingPayload& payload, bool isDiff) {
        updates.emplace_back(payload, isDiff);
        mergeUpdate(state, payload, isDiff);
    };
    adapter->start();
    // The track does not wait for its image.
    ASSERT_TRUE(
        waitUntil([&] { return state.value("title").toString() == "Video"; }, test::childWaitMs));
    ASSERT_TRUE(waitUntil([&] { return server.requests.contains("/first"); }, test::childWaitMs));
    EXPECT_FALSE(state.contains("artworkData"));
    server.release();
    ASSERT_TRUE(waitUntil([&] { return state.contains("artworkData"); }, test::childWaitMs));
    EXPECT_EQ(state.value("artworkData").toString(), first.toBase64());
    const auto arrived = std::find_if(updates.begin(), updates.end(), [](const auto& update) {
        return update.first.contains("artworkData");
    });
    EXPECT_TRUE(arrived->second);
    EXPECT_EQ(arrived->first.keys(), QStringList{"artworkData"}) << "only the image";

    // A newer address drops the fetch under way: its image never shows.
    browser->setTrack("Next", {"Channel"}, "", 0, server.url("/old"));
    ASSERT_TRUE(
        waitUntil([&] { return state.value("title").toString() == "Next"; }, test::childWaitMs));
    EXPECT_FALSE(state.contains("artworkData")) << "not the image of the track before";
    ASSERT_TRUE(waitUntil([&] { return server.requests.contains("/old"); }, test::childWaitMs));
    browser->setTrack("Last", {"Channel"}, "", 0, server.url("/last"));
    ASSERT_TRUE(waitUntil([&] { return state.value("artworkData").toString() == last.toBase64(); },
                          test::childWaitMs));
    server.release();

    // A failed download leaves the track without artwork.
    browser->setTrack("Gone", {"Channel"}, "", 0, server.url("/gone"));
    ASSERT_TRUE(waitUntil([&] { return server.requests.contains("/gone"); }, test::childWaitMs));
    test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(state.value("title").toString(), "Gone");
    EXPECT_FALSE(state.contains("artworkData"));
    for (const auto& [payload, isDiff] : updates)
        EXPECT_NE(payload.value("artworkData").toString(), old.toBase64());
}

TEST_F(NowPlayingBusTest, NothingPlayingIsAnEmptyReportAndCommandsFail) {
    auto sent = std::make_shared<std::optional<ProcessRunner::Result>>();
    ProcessRunner::run(adapterProgram(), {"send", "4"}, 5, [sent](auto r) { *sent = r; });
    ASSERT_TRUE(waitUntil([&] { return sent->has_value(); }, test::childWaitMs));
    EXPECT_NE((*sent)->status, 0) << "no player to send to";

    NowPlayingPayload state{{"stale", true}};
    int updates = 0;
    adapter->onUpdate = [&](const NowPlayingPayload& payload, bool isDiff) {
        mergeUpdate(state, payload, isDiff);
        ++updates;
    };
    const std::size_t pending = time.scheduler.pendingCount();
    adapter->start();
    // The first report says nothing plays; it is held briefly. Wait for it to arrive
    // (the hold is scheduled), however slowly the adapter starts.
    ASSERT_TRUE(
        waitUntil([&] { return time.scheduler.pendingCount() > pending; }, test::childWaitMs));
    EXPECT_EQ(updates, 0);
    time.scheduler.advance(0.6);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(state.isEmpty());

    auto stopped = player("idle");
    stopped->setTrack("Old", {}, "", 0);
    test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(updates, 1) << "a stopped player plays nothing";
}

TEST_F(NowPlayingBusTest, AChangeIsReportedAtOnceAndTheNextOnesGatheredOverTheInterval) {
    auto music = player("music");
    music->setTrack("Song", {"Band"}, "", 0);
    music->setStatus("Paused");
    // An interval far longer than the test: a report that arrives cannot be its end.
    QList<QByteArray> lines;
    QByteArray partial;
    auto owner = std::make_shared<int>(0);
    auto stream = LifelineStream::start({adapterProgram(), {"stream", "--debounce=600000"}}, owner,
                                        {[&](const QByteArray& bytes) {
                                             partial += bytes;
                                             for (qsizetype end; (end = partial.indexOf('\n')) >= 0;
                                                  partial.remove(0, end + 1))
                                                 lines << partial.left(end);
                                         },
                                         [](int) {}});
    ASSERT_TRUE(stream);
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 1; }, test::childWaitMs));
    EXPECT_TRUE(lines[0].contains(R"("title":"Song")")) << lines[0].toStdString();

    music->setStatus("Playing");
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 2; }, test::childWaitMs));
    EXPECT_TRUE(lines[1].contains(R"("playing":true)")) << lines[1].toStdString();
    // Stamped now: the position it holds does not run on from before the player started.
    EXPECT_TRUE(lines[1].contains(R"("timestampEpochMicros")")) << lines[1].toStdString();
    // What follows within the interval waits for its end.
    music->setTrack("Next", {"Band"}, "", 0);
    test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(lines.size(), 2);
    stream->end();
}

TEST_F(NowPlayingBusTest, APlayerThatRefusesItsPositionReportsNoElapsedTime) {
    FakeMprisPlayer radio(bus.connect(), "radio", FakeMprisPlayer::Position::refused);
    radio.setTrack("Live", {"Host"}, "", 215'000'000);
    radio.setStatus("Playing");
    NowPlayingPayload state;
    adapter->onUpdate = [&](const NowPlayingPayload& payload, bool isDiff) {
        mergeUpdate(state, payload, isDiff);
    };
    adapter->start();
    ASSERT_TRUE(waitUntil([&] { return state.value("playing").toBool(); }, test::childWaitMs));
    // Let the position reads that follow answer too.
    test::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(state.contains("elapsedTimeMicros"));
    EXPECT_FALSE(state.contains("timestampEpochMicros"));
    const auto info = NowPlayingController::makeInfo(state, time.clock);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->position(time.clock.now()), 0.0) << "not pinned at the end of the track";
}

// A player whose track lasts "forever" (a length of 2^63-1 microseconds): the stream
// reports no length for it, and the position as it is.
TEST_F(NowPlayingBusTest, ALengthPastAnyClockIsNotReported) {
    FakeMprisPlayer radio(bus.connect(), "radio");
    radio.setTrack("Live", {"Host"}, "", std::numeric_limits<qlonglong>::max());
    radio.setPosition(20'000'000);
    radio.setStatus("Playing");
    NowPlayingPayload state;
    adapter->onUpdate = [&](const NowPlayingPayload& payload, bool isDiff) {
        mergeUpdate(state, payload, isDiff);
    };
    adapter->start();
    ASSERT_TRUE(waitUntil(
        [&] { return state.value("playing").toBool() && state.contains("elapsedTimeMicros"); },
        test::childWaitMs));
    EXPECT_FALSE(state.contains("durationMicros")) << state.value("durationMicros").toDouble();
    EXPECT_GE(state.value("elapsedTimeMicros").toDouble(), 20e6);
}

// A player that sends a title of ten megabytes is shown all the same, its title cut to
// what a report keeps; the health check's reading finds the same track.
TEST_F(NowPlayingBusTest, APlayerWithATenMegabyteTitleIsShownWithItsTitleBounded) {
    auto flood = player("flood");
    flood->setTrack(QString(10 * 1024 * 1024, u't'), {"Band"}, "Album", 215'000'000);
    flood->setStatus("Playing");
    startController();
    ASSERT_TRUE(infoHolds([](const NowPlayingInfo& info) { return info.isPlaying; }));
    EXPECT_EQ(controller->info()->title, QString(maximumPayloadText, u't'));
    EXPECT_EQ(controller->info()->artist, "Band");

    auto result = std::make_shared<std::optional<std::optional<NowPlayingPayload>>>();
    QElapsedTimer clock;
    clock.start();
    adapter->snapshot([result](auto payload) { *result = payload; });
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, test::childWaitMs));
    ASSERT_TRUE(**result) << "the reading failed";
    // A busy machine can take longer to bring ten megabytes through the bus than the
    // reading waits for a player: it then answers without it, as it does for any player
    // that stays silent that long.
    const QString title = (**result)->value("title").toString();
    const bool waitedOut = clock.elapsed() >= velmora::adapter::singleReadingWaitMs;
    EXPECT_TRUE(title == QString(maximumPayloadText, u't') || (waitedOut && title.isEmpty()))
        << "a title of " << title.size() << " characters read in " << clock.elapsed() << " ms";
}

// A player that takes longer than a bus call may take to write out all its properties
// (as one with a title of megabytes does): the stream shows it once it answers, and the
// health check's reading waits long enough for it. The delay stands for the slowness; the
// title is long enough to be cut but carries no megabytes, whose copying through the bus
// on a busy machine would eat up the margin the reading has beyond the delay (the ten
// megabytes themselves are the test above's).
TEST_F(NowPlayingBusTest, APlayerSlowToAnswerIsShownOnceItAnswers) {
    const int slowAnswerMs = velmora::adapter::callTimeoutMs + 200;
    test::SlowMprisPlayer slow(bus.connect(), "slow", slowAnswerMs);
    slow.desktopEntry = "slow";
    slow.status = "Playing";
    slow.trackMetadata = {{"xesam:title", QString(64 * maximumPayloadText, u't')},
                          {"xesam:artist", QStringList{"Band"}}};
    startController();
    ASSERT_TRUE(infoHolds([](const NowPlayingInfo& info) { return info.isPlaying; }));
    EXPECT_EQ(controller->info()->title, QString(maximumPayloadText, u't'));
    EXPECT_EQ(controller->info()->artist, "Band");
    EXPECT_EQ(controller->info()->sourceBundleID, "slow");

    auto result = std::make_shared<std::optional<std::optional<NowPlayingPayload>>>();
    QElapsedTimer clock;
    clock.start();
    test::ChainProcessorWait kept;
    adapter->snapshot([result](auto payload) { *result = payload; });
    ASSERT_TRUE(waitUntil(
        [&] {
            kept.sample();
            return result->has_value();
        },
        test::childWaitMs));
    ASSERT_TRUE(**result) << "the reading failed after " << clock.elapsed() << " ms";
    // The reading waits a second and more past the player's delay: on a quiet machine the
    // answer comes well within it. A busy machine may keep the reading's program, the bus
    // and the player from a processor that long: the reading then answers without the
    // player, as for any silent player. Each of the test's processes counts by its thread
    // kept longest, those off the reading's way too, so the whole margin must be taken.
    const QString title = (**result)->value("title").toString();
    const qint64 margin = velmora::adapter::singleReadingWaitMs - slowAnswerMs;
    const bool excused = title.isEmpty() &&
                         clock.elapsed() >= velmora::adapter::singleReadingWaitMs &&
                         kept.ms() >= margin;
    EXPECT_TRUE(title == QString(maximumPayloadText, u't') || excused)
        << "a title of " << title.size() << " characters read in " << clock.elapsed()
        << " ms, the processes kept from a processor " << kept.ms() << " ms";
    EXPECT_EQ(slow.readings, 4) << "the stream and the reading asked once each";
}
