/*
 * Drives the expanded player page on manual time and checks what it shows, where it shows it and
 * what its controls do. The plain tests compare tables of inputs with the arrangement, texts and
 * badges they give. The scene tests set the settings, call model(), deliver a record where one is
 * needed, build the page and then let time and layout run before they measure. Geometry is in
 * scene coordinates with the page at (15, 10) and 470 points wide, while pixels in rendered images
 * are at twice that scale. Clicks and accessible presses are followed through to the fake source,
 * the settings or the model's page.
 */
#include "player/AudioBarsView.h"
#include "player/ExpandedPlayerView.h"
#include "player/LyricsViews.h"
#include "player/PlayerViewFixture.h"
#include "player/ProgressScrubber.h"
#include "support/AccessibleTree.h"
#include "support/ShownBars.h"
#include "ui/MatchedGeometry.h"
#include "ui/TransitionHost.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace velmora;
using Music = PlayerArrangement::Music;

TEST(PlayerArrangement, FromRecordCalendarAndLyrics) {
    struct Case {
        bool record, calendar, lyrics;
        PlayerArrangement arrangement;
    };
    // A calendar shrinks the music to compact only when there is a record to show. Without a
    // record the lyrics are dropped even when they are asked for, so {false, true, true} gives the
    // placeholder, the calendar and no lyrics.
    for (const Case& c : {Case{true, false, false, {Music::full, false, false}},
                          Case{true, true, false, {Music::compact, true, false}},
                          Case{true, false, true, {Music::full, false, true}},
                          Case{true, true, true, {Music::compact, true, true}},
                          Case{false, true, true, {Music::placeholder, true, false}},
                          Case{false, false, false, {Music::placeholder, false, false}}})
        EXPECT_EQ(playerArrangement(c.record, c.calendar, c.lyrics), c.arrangement)
            << c.record << c.calendar << c.lyrics;
}

// The artist wins over the album as subtitle, and the album fills in while the artist is empty.
// The identity is title and artist joined with nothing between them.
TEST(PlayerTexts, SubtitleIdentityAndOutputButton) {
    NowPlayingInfo info;
    info.title = "Song";
    info.album = "Album";
    EXPECT_EQ(playerSubtitle(info), "Album");
    info.artist = "Band";
    EXPECT_EQ(playerSubtitle(info), "Band");
    EXPECT_EQ(playerTitleIdentity(info), "SongBand");

    const std::vector<AudioOutputDevice> devices{{1, "a", "Speakers", "hifispeaker", false},
                                                 {2, "b", "Buds", "headphones", true}};
    // The current device is looked up by its ID: 2 finds "Buds" and takes over its icon and name.
    // No ID, or one that no device has, such as 9, falls back to the general speaker look.
    EXPECT_EQ(outputButtonLook(devices, 2), (OutputButtonLook{"headphones", "Output: Buds"}));
    EXPECT_EQ(outputButtonLook(devices, std::nullopt),
              (OutputButtonLook{"speaker.wave.2", "Audio output"}));
    EXPECT_EQ(outputButtonLook(devices, 9), (OutputButtonLook{"speaker.wave.2", "Audio output"}));

    using Badge = SourceBadge::Kind;
    // The first argument outranks the second, so AirPlay shows even when an app icon could be
    // shown too.
    EXPECT_EQ(SourceBadge::kind(true, true), Badge::airPlay);
    EXPECT_EQ(SourceBadge::kind(false, true), Badge::appIcon);
    EXPECT_EQ(SourceBadge::kind(false, false), Badge::none);
}

namespace {

// The calendar column stands in for the calendar views: a 176 x 96 box that opens the
// calendar on a click.
class Column final : public QGraphicsObject {
public:
    Column(std::function<void()> open, QGraphicsItem* parent)
        : QGraphicsObject(parent)
        , m_open(std::move(open)) {
        setAcceptedMouseButtons(Qt::LeftButton);
    }
    QRectF boundingRect() const override { return {0, 0, 176, 96}; }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->fillRect(boundingRect(), QColor(40, 40, 90));
    }

protected:
    // The base class ignores a press on an item that can be neither selected nor moved. Accepting
    // it makes this item the mouse grabber, and without that the release that opens the calendar
    // would not arrive.
    void mousePressEvent(QGraphicsSceneMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent*) override { m_open(); }

private:
    std::function<void()> m_open;
};

class ExpandedPlayer : public test::PlayerViewTest {
protected:
    // Builds the page without shared geometry (the null argument). The scene owns the view from
    // addItem() on, and the fixture's destructor deletes it by clearing the scene, so tests must
    // not keep the reference beyond that. The last boundingRect() brings the layout up to date, so
    // that pieces() can be read straight away.
    ExpandedPlayerView& make(double height = 96) {
        auto* view = new ExpandedPlayerView(vm(), nullptr, &accessibility, playerTime);
        view->setCalendarColumnFactory(
            [](CalendarController&, std::function<void()> open, QGraphicsItem* parent) {
                return new Column(open, parent);
            });
        view->setSize(QSizeF(470, height));
        view->setPos(15, 10);
        scene.addItem(view);
        view->boundingRect();
        return *view;
    }
    QPointF centreOf(const QGraphicsItem* item) {
        return item->mapToScene(item->boundingRect().center());
    }
    // Lets relayouts run.
    void settle(ExpandedPlayerView& view, double seconds = 0.6) {
        // The order matters: advance() runs the posted work and the animations, and boundingRect()
        // then lays out whatever they marked as changed. Geometry read between the two could still
        // be the old one.
        advance(seconds);
        view.boundingRect();
    }
};

} // namespace

TEST_F(ExpandedPlayer, NothingPlayingShowsThePlaceholder) {
    // Lyrics are asked for on purpose: with no record the panel must stay away all the same.
    settings.setLyricsVisible(true);
    model();
    ExpandedPlayerView& view = make();
    EXPECT_EQ(view.arrangement().music, Music::placeholder);
    EXPECT_FALSE(view.pieces().lyricsPanel);
    const QImage alone = render(QRectF(0, 0, 500, 116), "placeholder");
    // The image has two pixels per point, hence the doubled numbers. The probe covers x 230 to
    // 270, around the page's middle at 15 + 470 / 2 = 250, and one pixel in a hundred must be lit
    // there.
    EXPECT_GT(test::litShare(alone, QRect(2 * 230, 2 * 20, 2 * 40, 2 * 70), 60), 0.01);

    // The entrance has to be over before the calendar is switched on, or the column would come in
    // as part of it.
    settle(view);
    settings.setCalendarEnabled(true);
    test::processPostedEvents();
    view.boundingRect();
    EXPECT_EQ(view.arrangement(), (PlayerArrangement{Music::placeholder, true, false}));
    ASSERT_TRUE(view.pieces().calendar);
    // The column is flush with the right edge: 485 - 176 = 309 is its left side.
    EXPECT_EQ(view.pieces().calendar->sceneBoundingRect(), QRectF(15 + 470 - 176, 10, 176, 96));
    // Arriving after the page's entrance, the column fades in instead of rising.
    advance(0.05);
    EXPECT_GT(view.pieces().calendar->opacity(), 0);
    EXPECT_LT(view.pieces().calendar->opacity(), 1);
    advance(1);
    EXPECT_EQ(view.pieces().calendar->opacity(), 1);
    render(QRectF(0, 0, 500, 116), "placeholder with calendar");
    // The click goes through Column's release handler to the open callback that the page handed to
    // the factory.
    click(centreOf(view.pieces().calendar));
    EXPECT_EQ(vm().page(), NotchViewModel::Page::calendar);
}

TEST_F(ExpandedPlayer, FullLayoutShowsTheTrackAndItsControls) {
    settings.setLyricsEnabled(false);
    model();
    deliver({.title = "A very long title that will never fit in the column of the page",
             .artwork = QColor(30, 160, 220)});
    ExpandedPlayerView& view = make();
    settle(view);
    const auto& p = view.pieces();
    EXPECT_EQ(view.arrangement().music, Music::full);
    // With lyrics disabled the button still exists and is merely hidden, which is why it can be
    // asked for its visibility.
    EXPECT_FALSE(p.lyricsButton->isVisible());
    EXPECT_EQ(p.artwork->sceneBoundingRect(), QRectF(15, 10, 96, 96));
    // The transport buttons sit in the middle of the column; the output button at its end.
    const double column = 15 + 112 + (470 - 112) / 2.0;
    EXPECT_NEAR(centreOf(p.playPause).x(), column, 0.5);
    EXPECT_NEAR(p.outputButton->sceneBoundingRect().right(), 15 + 470, 0.5);
    EXPECT_EQ(p.bars->bars().mode(), AudioBarsLayerView::Mode::animated);
    const QImage image = render(QRectF(0, 0, 500, 126), "full");
    // The point (60, 58) lies inside the artwork, which spans 15 to 111 and 10 to 106. Its fill
    // has a blue of 220, so 150 leaves room for scaling and shading.
    EXPECT_GT(image.pixelColor(2 * 60, 2 * 58).blue(), 150); // the artwork

    // Lyrics switched on: the lyrics button comes in before the badge.
    settings.setLyricsEnabled(true);
    settings.setLyricsVisible(false);
    settle(view);
    EXPECT_TRUE(p.lyricsButton->isVisible());
    EXPECT_EQ(p.lyricsButton->toolTip(), "Show lyrics");
    // The click changes the setting at once, but the page follows only after the posted events and
    // a layout. The tooltip and the panel are therefore read after both.
    click(centreOf(p.lyricsButton));
    EXPECT_TRUE(settings.lyricsVisible());
    test::processPostedEvents();
    view.boundingRect();
    EXPECT_EQ(view.pieces().lyricsButton->toolTip(), "Hide lyrics");
    ASSERT_TRUE(view.pieces().lyricsPanel);
    advance(0.05);
    EXPECT_GT(view.pieces().lyricsPanel->opacity(), 0) << "the panel fades in";
    EXPECT_LT(view.pieces().lyricsPanel->opacity(), 1);
    advance(1);
    EXPECT_EQ(view.pieces().lyricsPanel->opacity(), 1);

    click(centreOf(view.pieces().outputButton));
    EXPECT_EQ(vm().page(), NotchViewModel::Page::outputs);
}

TEST_F(ExpandedPlayer, TransportButtonsAndTheScrubberReachThePlayer) {
    model();
    deliver({});
    ExpandedPlayerView& view = make();
    settle(view);
    const auto& p = view.pieces();
    click(centreOf(p.previous));
    click(centreOf(p.next));
    // The whole list is compared, so a click that sent a command twice or in the wrong order would
    // fail here.
    EXPECT_EQ(nowPlayingSource->commands,
              (std::vector<NowPlayingCommand>{NowPlayingCommand::previousTrack,
                                              NowPlayingCommand::nextTrack}));
    // No new record is delivered after this click, yet the model must already read as paused, and
    // the bars come to rest after it.
    click(centreOf(p.playPause));
    EXPECT_FALSE(nowPlaying.info()->isPlaying);
    settle(view);
    EXPECT_EQ(p.bars->bars().mode(), AudioBarsLayerView::Mode::resting);

    // Dragging seeks on release only.
    const QRectF bar = p.scrubber->sceneBoundingRect();
    press(QPointF(bar.left() + 10, bar.top() + 6));
    moveTo(QPointF(bar.left() + bar.width() / 2, bar.top() + 6));
    EXPECT_TRUE(nowPlayingSource->seeks.empty());
    release(QPointF(bar.left() + bar.width() / 2, bar.top() + 6));
    ASSERT_EQ(nowPlayingSource->seeks.size(), 1u);
    EXPECT_NEAR(nowPlayingSource->seeks[0], 100, 0.5);
}

TEST_F(ExpandedPlayer, CompactLayoutBesideTheCalendarWithTheLyricsPanel) {
    Lyrics found;
    found.isSynced = true;
    // At 12 s the playhead is between the lines at 10 and 20 s, so index 1 is current. The 0.6 s
    // that settle() adds does not reach the third line.
    found.lines = {{0, "First line"}, {10, "Second line"}, {20, "Third line"}, {30, "Fourth"}};
    settings.setCalendarEnabled(true);
    model();
    // The lyrics are filed under the same title, artist and album as the record, so an empty
    // artist is fine as long as both sides use it.
    deliverWithLyrics({.artist = "", .elapsed = 12, .artwork = QColor(230, 120, 20)}, found);
    // The 118 points on top of the usual 96 make room for the panel and the 12 point gap above it.
    ExpandedPlayerView& view = make(96 + 118);
    settle(view);
    const auto& p = view.pieces();
    EXPECT_EQ(view.arrangement(), (PlayerArrangement{Music::compact, true, true}));
    EXPECT_FALSE(p.scrubber);
    EXPECT_EQ(p.artwork->sceneBoundingRect().size(), QSizeF(72, 72));
    // The control row starts 9 points left of the titles.
    EXPECT_NEAR(p.previous->sceneBoundingRect().left(), 15 + 82 - 9, 0.5);
    ASSERT_TRUE(p.lyricsPanel);
    ASSERT_TRUE(p.lyricsPanel->list());
    EXPECT_EQ(p.lyricsPanel->list()->current(), 1);
    EXPECT_NEAR(p.lyricsPanel->sceneBoundingRect().top(), 10 + 96 + 12, 0.5);
    render(QRectF(0, 0, 500, 240), "compact with lyrics");

    // A new track replaces the titles with a transition.
    deliver({.title = "Next", .artist = "Other"});
    // Just long enough for the transition to start and far too short for it to end, so both sets
    // of titles are still there to measure.
    settle(view, 0.05);
    EXPECT_EQ(p.titles->currentIdentity(), "NextOther");
    EXPECT_EQ(p.titles->leavingCount(), 1u);
    render(QRectF(0, 0, 500, 240), "titles replacing");
    // Up-up: the leaving titles grow as they go, the arriving ones grow into place.
    for (QGraphicsItem* slot : p.titles->childItems()) {
        // Each child of the transition host is a slot around one set of titles. The slot that
        // holds the current titles is the arriving one, and the other is on its way out.
        const bool leaving = !slot->childItems().contains(p.titles->current());
        SCOPED_TRACE(leaving ? "leaving" : "arriving");
        if (leaving)
            EXPECT_GT(slot->transform().m11(), 1.01);
        else
            EXPECT_LT(slot->transform().m11(), 0.99);
    }
}

TEST_F(ExpandedPlayer, BlocksRiseInTurn) {
    settings.setLyricsEnabled(false);
    model();
    deliver({});
    ExpandedPlayerView& view = make();
    // Nothing has run the posted events since the page was built, so the blocks are caught before
    // their entrance. A settle() here would spoil the check for zero opacity.
    const auto& blocks = view.pieces().blocks;
    ASSERT_EQ(blocks.size(), 4u);
    for (QGraphicsObject* b : blocks)
        EXPECT_EQ(b->opacity(), 0);
    // The entrance starts from posted work, not from building the page or adding it to the scene.
    test::processPostedEvents();
    EXPECT_TRUE(view.hasAppeared());
    advance(0.06);
    // The artwork is on its way before the control row, which waits 0.105 s.
    EXPECT_GT(blocks[0]->opacity(), blocks[3]->opacity());
    // The y axis points down, so a positive offset means that the block is still below its place.
    EXPECT_GT(blocks[0]->transform().dy(), 0);
    advance(1.5);
    for (QGraphicsObject* b : blocks) {
        EXPECT_NEAR(b->opacity(), 1, 1e-6);
        EXPECT_NEAR(b->transform().dy(), 0, 1e-6);
    }
}

TEST_F(ExpandedPlayer, ScreenReadersReadTheTrackAndPressTheControls) {
    Lyrics found;
    found.isSynced = true;
    // The last line has no text, and the tree below expects a note sign in its place so that the
    // row still has a name.
    found.lines = {{0, "First line"}, {10, "Second line"}, {20, ""}};
    settings.setLyricsVisible(true);
    model();
    deliverWithLyrics({.elapsed = 12}, found);
    ExpandedPlayerView& page = make(96 + 118);
    settle(page);
    // The accessible tree is read from a QGraphicsView, so the scene needs one even though it is
    // never shown.
    QGraphicsView view(&scene);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view);
    const auto tree = [&] {
        settle(page, 0.1);
        return test::accessibleTree(root).join('\n').toStdString();
    };
    // The times follow from the clock: 12 s at delivery, 0.6 s in settle() and 0.1 s in tree()
    // make 12.7 s, which rounds to 0:13. The 187.3 s left of 200 round to 3:07.
    EXPECT_EQ(tree(), "StaticText 'Song' = Band\n"
                      "Button 'Hide lyrics' [Press]\n"
                      "ProgressBar 'Playback position' = 0:13, -3:07\n"
                      "Button 'Previous' [Press]\n"
                      "Button 'Pause' [Press]\n"
                      "Button 'Next' [Press]\n"
                      "Button 'Audio output' [Press]\n"
                      "List 'Lyrics'\n"
                      "  ListItem 'First line' [Press]\n"
                      "  ListItem 'Second line' [Press] {selected}\n"
                      "  ListItem '\u266A' [Press]");

    // The scrubber's number is the played share.
    QAccessibleInterface* scrubber = test::findAccessible(root, "Playback position");
    ASSERT_NE(scrubber->valueInterface(), nullptr);
    // 12.7 of 200 s is 6.35 percent, which reads as 6 once it is an integer.
    EXPECT_EQ(scrubber->valueInterface()->currentValue().toInt(), 6);
    EXPECT_EQ(scrubber->valueInterface()->maximumValue().toInt(), 100);

    // Presses reach the player, the setting and the page.
    test::accessiblePress(test::findAccessible(root, "Pause"),
                          QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(nowPlaying.info()->isPlaying);
    // The button takes its name from what a press would do, so after pausing it must be looked up
    // as "Play".
    EXPECT_EQ(test::findAccessible(root, "Play")->role(), QAccessible::Button);
    test::accessiblePress(test::findAccessible(root, "First line"),
                          QAccessibleActionInterface::pressAction());
    ASSERT_EQ(nowPlayingSource->seeks.size(), 1u);
    // The first line starts at 0 s, and pressing a line seeks to its start.
    EXPECT_EQ(nowPlayingSource->seeks[0], 0);
    test::accessiblePress(test::findAccessible(root, "Hide lyrics"),
                          QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(settings.lyricsVisible());
    test::accessiblePress(test::findAccessible(root, "Audio output"),
                          QAccessibleActionInterface::pressAction());
    EXPECT_EQ(vm().page(), NotchViewModel::Page::outputs);
}

TEST_F(ExpandedPlayer, ScreenReadersHearNothingPlaying) {
    model();
    ExpandedPlayerView& page = make();
    settle(page);
    QGraphicsView view(&scene);
    // The placeholder is the whole tree: no button or scrubber may be left for a screen reader to
    // land on.
    EXPECT_EQ(test::accessibleTree(QAccessible::queryAccessibleInterface(&view)),
              QStringList{"StaticText 'Nothing playing'"});
}

// The player quits and starts again while the page is open, as the notch shares the bars'
// geometry with its closed player: one set of bars shows, at the end of the title row,
// while they settle and after.
TEST_F(ExpandedPlayer, ThePlayerComingBackShowsOneSetOfBarsInItsPlace) {
    settings.setLyricsEnabled(false);
    model();
    MatchedGeometry shared(animationClock);
    deliver({});
    // Built by hand because make() passes no shared geometry. The view keeps a pointer to a local
    // object here, so it has to be deleted before the test returns instead of by the fixture's
    // destructor.
    auto* view = new ExpandedPlayerView(vm(), &shared, &accessibility, playerTime);
    view->setSize(QSizeF(470, 96));
    view->setPos(15, 10);
    scene.addItem(view);
    const auto removeView = qScopeGuard([view] { delete view; }); // before the namespace goes
    settle(*view, 1.5);
    const auto shownBars = [&] { return test::shownBars(scene); };
    ASSERT_EQ(shownBars().size(), 1u);
    // The settled place is the reference for both rounds below.
    const QRectF place = shownBars().front();
    EXPECT_NEAR(place.right(), 15 + 470, 0.5);

    // The second round starts from whatever the first return left behind in the shared geometry.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // An empty payload takes the record away, as when the player quits.
        nowPlayingSource->deliver(NowPlayingPayload{});
        settle(*view);
        EXPECT_EQ(view->arrangement().music, Music::placeholder);
        EXPECT_TRUE(shownBars().empty());
        deliver({});
        // The steps add up, so the looks come 0, 0.05, 0.15, 0.35 and 1.35 s after the delivery.
        // The step of 0 still runs one frame of no length, which lets posted work and layout
        // happen before any animation has moved.
        for (const double step : {0.0, 0.05, 0.1, 0.2, 1.0}) {
            settle(*view, step);
            const auto shown = shownBars();
            ASSERT_EQ(shown.size(), 1u) << step << " s after";
            EXPECT_NEAR(shown.front().left(), place.left(), 0.5) << step << " s after";
            EXPECT_NEAR(shown.front().top(), place.top(), 0.5) << step << " s after";
        }
        render(QRectF(0, 0, 500, 126), QStringLiteral("back-%1").arg(round));
    }
}
