// The player page on a real now-playing controller that follows a fake player on a
// private session bus through the adapter program.
#include "nowplaying/FakeMprisPlayer.h"
#include "nowplaying/MediaRemoteAdapter.h"
#include "nowplaying/Waits.h"
#include "player/AudioBarsView.h"
#include "player/ExpandedPlayerView.h"
#include "player/PlayerViewFixture.h"
#include "player/ProgressScrubber.h"
#include "support/AccessibleTree.h"
#include "support/PrivateBus.h"
#include "ui/TransitionHost.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;
using test::waitUntil;

namespace {

// Members are destroyed in reverse order, so the page and services go before the controller they
// are built on, and the bus outlives everything that talks over it.
class PlayerPageBusTest : public test::PlayerViewTest {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body but not TearDown, which is why TearDown
        // checks its pointers.
        ASSERT_TRUE(bus.isRunning());
        // Takes the build directory from the environment, or else the parent of the directory this
        // test program runs from.
        const QString program =
            qEnvironmentVariable("VELMORA_BINARY_DIR",
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/..")) +
            QStringLiteral("/src/velmora-nowplaying-adapter");
        adapter = MediaRemoteAdapter::create({program}, preferences, time.scheduler);
        ASSERT_TRUE(adapter);
        controller = std::make_unique<NowPlayingController>(
            settings,
            NowPlayingController::Environment{time.scheduler, time.clock, icons, adapter});
        // Built from *controller and in turn passed to the page, so these three must be created in
        // this order.
        services = std::make_unique<NotchServices>(
            NotchServices{settings, *controller, lyrics, visualizer, audioOutputs, activities,
                          timer, shelf, calendar, meetings, agents});
        page = std::make_unique<NotchViewModel>(test::designDisplay(), *services, time.scheduler,
                                                time.clock, haptics);
    }
    void TearDown() override {
        // Deletes the views first, while the page and controller they use still exist.
        scene.clear();
        if (controller) controller->stop();
        if (adapter) adapter->stop();
    }

    // The page's player without lyrics, laid out and given a second. The adapter dates
    // its readings with the real clock.
    ExpandedPlayerView* addView() {
        settings.setLyricsEnabled(false);
        auto* view = new ExpandedPlayerView(*page, nullptr, &accessibility,
                                            PlayerTime{time.scheduler, SystemClock::shared()});
        view->setSize(QSizeF(470, 96));
        view->setPos(15, 10);
        // The scene takes ownership, so TearDown's scene.clear() deletes the view and callers must
        // not.
        scene.addItem(view);
        advance(1.0);
        view->boundingRect();
        return view;
    }

    test::PrivateSessionBus bus;
    std::shared_ptr<MediaRemoteAdapter> adapter;
    std::unique_ptr<NowPlayingController> controller;
    std::unique_ptr<NotchServices> services;
    std::unique_ptr<NotchViewModel> page;
    QTemporaryDir art;
};

} // namespace

TEST_F(PlayerPageBusTest, ShowsTheTrackAndCarriesOutTheButtonsAndTheScrubber) {
    QImage cover(64, 64, QImage::Format_RGB32);
    // One flat, mostly green colour, so that a single pixel of the rendered page can show whether
    // the cover was drawn.
    cover.fill(QColor(40, 200, 90));
    const QString coverPath = art.filePath("cover.png");
    ASSERT_TRUE(cover.save(coverPath));
    test::FakeMprisPlayer music(bus.connect(), "music");
    music.desktopEntry = "music";
    music.setTrack("Song", {"Band"}, "Album", 200'000'000,
                   QUrl::fromLocalFile(coverPath).toString());
    music.setPosition(20'000'000);
    music.setStatus("Playing");
    controller->start();
    // The artwork is waited for as well as the playing state, because the checks below compare it
    // with what the view shows.
    ASSERT_TRUE(waitUntil(
        [&] {
            return controller->info() && controller->info()->isPlaying && controller->artwork();
        },
        test::childWaitMs));

    auto* view = addView();
    const auto& p = view->pieces();
    ASSERT_EQ(view->arrangement().music, PlayerArrangement::Music::full);
    // The identity is the title followed by the artist, with nothing in between.
    EXPECT_EQ(p.titles->currentIdentity(), "SongBand");
    EXPECT_EQ(p.artwork->layers().back().first, controller->artwork());
    EXPECT_EQ(p.bars->bars().mode(), AudioBarsLayerView::Mode::animated);
    const QImage image = render(QRectF(0, 0, 500, 126), "playing from the bus");
    // The factor 2 turns scene units into image pixels. Scene point (60, 58) is 45 across and 48
    // down in the view placed at (15, 10), which falls on the cover with its green of 200.
    EXPECT_GT(image.pixelColor(2 * 60, 2 * 58).green(), 150);

    const auto clickOn = [&](QGraphicsItem* item) {
        click(item->mapToScene(item->boundingRect().center()));
    };
    clickOn(p.playPause);
    // Checked without waiting: the controller flips its own record at the click, and the player on
    // the bus follows later.
    EXPECT_FALSE(controller->info()->isPlaying);
    ASSERT_TRUE(waitUntil([&] { return music.status == "Paused"; }, test::childWaitMs));
    clickOn(p.next);
    ASSERT_TRUE(waitUntil([&] { return music.calls.contains("Next"); }, test::childWaitMs));
    clickOn(p.previous);
    ASSERT_TRUE(waitUntil([&] { return music.calls.contains("Previous"); }, test::childWaitMs));

    // Dragging the scrubber seeks once, on release.
    const QRectF bar = p.scrubber->sceneBoundingRect();
    // Aims at the middle of the bar, measured from the top of the scrubber, and not at the centre
    // of the whole item.
    const double y = bar.top() + ProgressScrubber::barHeight / 2;
    press({bar.left() + 5, y});
    moveTo({bar.left() + bar.width() * 0.75, y});
    // Gives a seek wrongly sent during the drag the chance to go out before the list of calls is
    // checked.
    test::processPostedEvents();
    EXPECT_FALSE(music.calls.join(' ').contains("SetPosition"));
    release({bar.left() + bar.width() * 0.75, y});
    // Entries for this call carry arguments, so the list is joined and searched as text; Next and
    // Previous above match whole entries.
    ASSERT_TRUE(waitUntil([&] { return music.calls.join(' ').contains("SetPosition"); },
                          test::childWaitMs));
    EXPECT_EQ(music.calls.filter("SetPosition").size(), 1);
    // Three quarters of the 200 s track is 150 s, or 150000000 microseconds. The leading space
    // makes sure this is the whole last argument and not the tail of a longer number.
    EXPECT_TRUE(music.calls.filter("SetPosition").first().endsWith(" 150000000"));
}

// A stream that reports a length of 2^63-1 microseconds ("forever"): the track has no
// length, so the time bar shows none (0:00 and -0:00) and counts down from nothing.
TEST_F(PlayerPageBusTest, ATrackThatLastsForeverShowsNoRemainingTime) {
    test::FakeMprisPlayer radio(bus.connect(), "radio");
    radio.desktopEntry = "radio";
    // 2^63-1 is above the longest length makeInfo accepts, so the record's duration becomes 0.
    radio.setTrack("Live", {"Host"}, "", std::numeric_limits<qlonglong>::max());
    radio.setPosition(20'000'000);
    radio.setStatus("Playing");
    controller->start();
    ASSERT_TRUE(waitUntil(
        [&] {
            return controller->info() && controller->info()->isPlaying &&
                   controller->info()->title == "Live";
        },
        test::childWaitMs));
    EXPECT_EQ(controller->info()->duration, 0);
    // The player was set to 20 s; the looser bound avoids depending on the exact value.
    EXPECT_GT(controller->info()->elapsed, 19) << "the position is still read";

    auto* view = addView();
    ASSERT_EQ(view->arrangement().music, PlayerArrangement::Music::full);
    render(QRectF(0, 0, 500, 126), "track lasting forever");
    // The accessible tree is reached through a widget, so the scene needs a view on it even though
    // nothing is shown.
    QGraphicsView screen(&scene);
    QAccessibleInterface* scrubber =
        test::findAccessible(QAccessible::queryAccessibleInterface(&screen), "Playback position");
    ASSERT_NE(scrubber, nullptr);
    // The elapsed side reads 0:00 too, although the record's position is above 19 s: without a
    // length the bar shows no progress.
    EXPECT_EQ(scrubber->text(QAccessible::Value), "0:00, -0:00");
}
