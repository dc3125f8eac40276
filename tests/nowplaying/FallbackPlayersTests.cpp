/*
 * Runs the fallback source against fake players on a private bus and a local web server. Polling
 * and timeouts follow a manual clock, while bus messages and downloads take real time, so the
 * tests alternate between advancing the clock and waiting for the traffic this causes. The first
 * test goes through the controller, from the choice of source to the commands that reach a player.
 * The other two drive the source directly and check which player is reported, when reports are
 * left out, and which artwork addresses are fetched, carried or logged.
 */
#include "QtWebTransport.h"
#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeApplicationIcons.h"
#include "nowplaying/AppleScriptPlayers.h"
#include "nowplaying/FakeAdapterProgram.h"
#include "nowplaying/FakeMprisPlayer.h"
#include "nowplaying/LocalHttpServer.h"
#include "nowplaying/LogCapture.h"
#include "nowplaying/MediaRemoteAdapter.h"
#include "nowplaying/NowPlayingController.h"
#include "nowplaying/Waits.h"
#include "support/ManualScheduler.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace velmora;
using test::FakeMprisPlayer;
using test::waitUntil;
using Kind = NowPlayingController::SourceKind;

namespace {

// The condition is never true, so this waits out the full time. It gives late messages a chance to
// arrive before a test checks that nothing more happened, which waiting for a condition cannot
// show.
void settle() {
    waitUntil([] { return false; }, 300);
}

QByteArray png(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class FallbackTest : public testing::Test {
protected:
    // Downloads on connections of this test's own, as the app's are its own.
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning());
        WebTransport::provide(web.get());
    }
    // The fixture owns the transport given out in SetUp, so the shared one has to be put back
    // before the members are destroyed.
    void TearDown() override { WebTransport::provide(&qtWebTransport()); }

    // Each source gets its own connection to the private bus, and shares the test's clock, so its
    // polls run only when a test advances the time.
    std::shared_ptr<AppleScriptPlayers> makeSource() {
        return std::make_shared<AppleScriptPlayers>(bus.connect(), time.scheduler, time.clock);
    }

    std::unique_ptr<WebTransport> web = makeQtWebTransport();
    test::PrivateBus bus;
    test::ManualTime time;
    test::LocalHttpServer server;
};

} // namespace

TEST_F(FallbackTest, ControllerFallsBackToTheNamedPlayersAndCommandsReachThem) {
    test::FakeAdapterProgram program;
    // Makes the script's "test" command exit with 1. The adapter is thereby found unusable, and
    // the controller turns to the source made by the last argument.
    program.setFile("test-status", "1");
    PreferenceDomain preferences;
    AppSettings settings{preferences};
    test::FakeApplicationIcons icons;
    auto adapter = MediaRemoteAdapter::create(program.location(), preferences, time.scheduler);
    NowPlayingController controller{
        settings, {time.scheduler, time.clock, icons, adapter, [this] { return makeSource(); }}};

    // A strongly coloured image, since the accent colour is later checked to be something other
    // than white.
    const QByteArray artwork = png(12, 8, QColor::fromHsvF(0, 0.8f, 0.3f));
    server.answers[QStringLiteral("/art.png")] = {200, artwork};
    FakeMprisPlayer spotify(bus.connect(), QStringLiteral("spotify"));
    spotify.setTrack(QStringLiteral("Song"), {QStringLiteral("A"), QStringLiteral("B")},
                     QStringLiteral("Album"), 215'000'000, server.url(QStringLiteral("/art.png")));
    // Has to follow setTrack, which puts the position back to 0. These two fields are set
    // silently, before the controller starts, so the first poll finds them in place.
    spotify.positionMicros = 30'000'000;
    spotify.shuffleOn = true;
    spotify.setStatus(QStringLiteral("Playing"));

    controller.start();
    ASSERT_TRUE(
        waitUntil([&] { return controller.sourceKind() != Kind::starting; }, test::childWaitMs));
    EXPECT_EQ(controller.sourceKind(), Kind::appleScript);

    // The first poll reports the track; the download it starts reaches the next one.
    ASSERT_TRUE(waitUntil([&] { return controller.info().has_value(); }, test::childWaitMs));
    // A copy, so that the checks below look at one report even if the controller moves on. The
    // player's microseconds arrive as seconds: 215000000 becomes 215 and 30000000 becomes 30.
    const NowPlayingInfo info = *controller.info();
    EXPECT_EQ(info.title, QStringLiteral("Song"));
    EXPECT_EQ(info.artist, QStringLiteral("A, B"));
    EXPECT_EQ(info.album, QStringLiteral("Album"));
    EXPECT_EQ(info.sourceBundleID, QStringLiteral("spotify"));
    EXPECT_TRUE(info.isPlaying);
    EXPECT_DOUBLE_EQ(info.duration, 215);
    EXPECT_DOUBLE_EQ(info.elapsed, 30);
    EXPECT_EQ(info.isShuffled, true);
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }, test::childWaitMs));
    // The request having reached the server does not mean that the answer is back. Waiting first
    // lets the download finish, so the poll set off by the next line can carry the image.
    settle();
    time.advance(1);
    ASSERT_TRUE(waitUntil([&] { return controller.artwork() != nullptr; }, test::childWaitMs));
    EXPECT_EQ(controller.artwork()->size(), QSize(12, 8));
    EXPECT_NE(controller.accentColor(), QColor(Qt::white));

    controller.send(NowPlayingCommand::nextTrack);
    controller.togglePlayPause();
    controller.seek(12.5);
    controller.toggleShuffle();
    // The four commands must arrive in the order they were sent. The seek to 12.5 seconds becomes
    // 12500000 microseconds on track 1, the only track set, and shuffle was on, so toggling it
    // writes 0.
    ASSERT_TRUE(waitUntil([&] { return spotify.calls.size() == 4; }, test::childWaitMs));
    EXPECT_EQ(spotify.calls,
              (QStringList{"Next", "PlayPause", "SetPosition /org/example/track/1 12500000",
                           "Shuffle 0"}));
    time.advance(30); // many polls later: the same address was fetched once
    settle();
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(FallbackTest, PicksThePlayingPlayerAndReportsNothingOnce) {
    auto source = makeSource();
    std::vector<NowPlayingPayload> updates;
    source->onUpdate = [&](const NowPlayingPayload& payload, bool isDiff) {
        EXPECT_FALSE(isDiff);
        updates.push_back(payload);
    };
    FakeMprisPlayer spotify(bus.connect(), QStringLiteral("spotify"));
    FakeMprisPlayer rhythmbox(bus.connect(), QStringLiteral("rhythmbox"));
    spotify.setTrack(QStringLiteral("S"), {}, {}, 1'000'000);
    rhythmbox.setTrack(QStringLiteral("R"), {}, {}, 2'000'000);
    // "-" stands for no update at all, which keeps that apart from an empty payload, whose title
    // is an empty string.
    const auto title = [&] {
        return updates.empty() ? QStringLiteral("-")
                               : updates.back().value(QStringLiteral("title")).toString();
    };
    struct Case {
        const char* spotify;
        const char* rhythmbox;
        const char* reported; // "" for the empty state
    };
    // A playing player wins over a paused one, and with equal states spotify wins. Each row must
    // bring exactly one update, so the index of a row is also the index of its update; the checks
    // after the loop rely on this.
    const Case cases[] = {
        {"Paused", "Playing", "R"}, {"Playing", "Playing", "S"}, {"Paused", "Paused", "S"},
        {"Stopped", "Paused", "R"}, {"Stopped", "Stopped", ""},
    };
    source->start();
    // A second timer would poll twice for each step and add updates beyond one per row, which the
    // count after the loop would show.
    source->start(); // one timer
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        spotify.setStatus(QString::fromLatin1(c.spotify));
        rhythmbox.setStatus(QString::fromLatin1(c.rhythmbox));
        const std::size_t before = updates.size();
        time.advance(1);
        ASSERT_TRUE(waitUntil([&] { return updates.size() == before + 1; }, test::childWaitMs));
        EXPECT_EQ(title(), QString::fromLatin1(c.reported));
    }
    // Row 3, where spotify is stopped and rhythmbox paused. The rate is reported as 0 because of
    // the pause, although the player itself states 1.0, and a track without artists gives an empty
    // string.
    const NowPlayingPayload rhythmboxPayload = updates[3];
    EXPECT_EQ(rhythmboxPayload.value(QStringLiteral("bundleIdentifier")), "rhythmbox");
    EXPECT_EQ(rhythmboxPayload.value(QStringLiteral("durationMicros")).toDouble(), 2e6);
    EXPECT_EQ(rhythmboxPayload.value(QStringLiteral("playbackRate")).toInt(), 0);
    EXPECT_EQ(rhythmboxPayload.value(QStringLiteral("artist")), "");
    EXPECT_FALSE(rhythmboxPayload.contains(QStringLiteral("parentApplicationBundleIdentifier")));

    // Nothing plays for several polls: one empty report; commands go nowhere.
    time.advance(3);
    settle();
    EXPECT_EQ(updates.size(), std::size(cases));
    EXPECT_TRUE(updates.back().isEmpty());
    // The last report was empty, so there is no current player to receive the command.
    source->send(NowPlayingCommand::nextTrack);
    settle();
    EXPECT_TRUE(spotify.calls.isEmpty() && rhythmbox.calls.isEmpty());

    // A track without a title drops the whole poll, the other player's track too.
    rhythmbox.setStatus(QStringLiteral("Playing"));
    // Edits the metadata in place, because setTrack would put a title back. Rhythmbox is playing
    // with a valid title, so an unchanged count shows that its track is held back too.
    spotify.trackMetadata.remove(QStringLiteral("xesam:title"));
    spotify.setStatus(QStringLiteral("Playing"));
    time.advance(1);
    settle();
    EXPECT_EQ(updates.size(), std::size(cases));

    // Stopped, no more polls.
    source->stop();
    // Gives spotify its title again. Without this the missing title would keep the polls silent,
    // and the unchanged count would say nothing about stop().
    spotify.setTrack(QStringLiteral("S"), {}, {}, 1'000'000);
    time.advance(3);
    settle();
    EXPECT_EQ(updates.size(), std::size(cases));
}

TEST_F(FallbackTest, ArtworkComesOnlyFromAWebAddressThatAnswersInTime) {
    test::LogCapture log(QStringLiteral("com.tarrow.velmora.AppleScriptPlayers"));
    auto source = makeSource();
    std::optional<NowPlayingPayload> last;
    source->onUpdate = [&](const NowPlayingPayload& payload, bool) { last = payload; };
    FakeMprisPlayer spotify(bus.connect(), QStringLiteral("spotify"));
    spotify.setStatus(QStringLiteral("Playing"));
    const QByteArray image = png(4, 4, Qt::red);
    server.answers[QStringLiteral("/ok")] = {200, image};
    server.answers[QStringLiteral("/created")] = {201, image};
    server.answers[QStringLiteral("/gone")] = {404, image};
    server.answers[QStringLiteral("/error")] = {500, image};
    // One byte over the limit, the smallest body that must be refused.
    server.answers[QStringLiteral("/huge")] = {
        200, QByteArray(AppleScriptPlayers::artworkByteLimit + 1, 'x')};
    server.answers[QStringLiteral("/slow")] = {200, {}, true};
    struct Case {
        QString address;
        bool fetched; // a request reached the server
        bool carried; // the payload carries the bytes
        QString logged = {}; // the address as the log shows it, when not the address itself
    };
    // Any 2xx status shown here is accepted, 201 as well as 200. The addresses all differ, so each
    // row causes its own download and its log lines can be counted on their own. The last three
    // are not web addresses and must cause neither a request nor a log line.
    const Case cases[] = {
        {server.url(QStringLiteral("/ok")), true, true},
        {server.url(QStringLiteral("/created")), true, true},
        {server.url(QStringLiteral("/gone")), true, false},
        {server.url(QStringLiteral("/error")), true, false},
        {server.url(QStringLiteral("/huge")), true, false},
        // a token in the address never reaches the log
        {server.url(QStringLiteral("/token?key=s3cret#s3cret")).replace(
             QStringLiteral("http://"), QStringLiteral("http://user:s3cret@")),
         true, false, server.url(QStringLiteral("/token"))},
        {server.url(QStringLiteral("/slow")), true, false},
        {QStringLiteral("file:///etc/hostname"), false, false},
        {QStringLiteral("ftp://127.0.0.1/ok"), false, false},
        {QStringLiteral("not an address"), false, false},
    };
    source->start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const qsizetype requests = server.requests.size();
        spotify.setTrack(QStringLiteral("T"), {}, {}, 1'000'000, c.address);
        time.advance(1);
        // Only rows that expect a request can wait for one; for the others, the settling below
        // gives an unwanted request time to show up.
        if (c.fetched) {
            ASSERT_TRUE(
                waitUntil([&] { return server.requests.size() > requests; }, test::childWaitMs));
        }
        settle();
        time.advance(AppleScriptPlayers::artworkTimeout); // the slow one is given up
        settle();
        // Counts over the whole log so far. Exactly 1 also means that the polls during the timeout
        // did not try the failed address again.
        EXPECT_EQ(log.count(QStringLiteral("Artwork download failed: ") +
                            (c.logged.isEmpty() ? c.address : c.logged)),
                  c.fetched && !c.carried ? 1 : 0);
        EXPECT_FALSE(log.messages().join('\n').contains(QStringLiteral("s3cret")));
        // Forgets the payloads seen during the download, so the one checked below comes from a
        // poll made after its outcome was known.
        last.reset();
        time.advance(1);
        ASSERT_TRUE(waitUntil([&] { return last.has_value(); }, test::childWaitMs));
        EXPECT_EQ(server.requests.size() > requests, c.fetched);
        // A payload without artwork gives an empty string here, which equals the empty QString
        // expected for rows that carry nothing.
        EXPECT_EQ(last->value(QStringLiteral("artworkData")).toString(),
                  c.carried ? QString::fromLatin1(image.toBase64()) : QString());
    }
}
