/*
 * Tests the compact player at two levels: its static sizing rules called directly with plain
 * values, and whole views laid out, animated and rendered in a graphics scene. The scene tests
 * first choose a display with model(), then build the view from the resulting view model, feeding
 * playback data before or after that step. Entrances run on a clock moved by advance(), so settled
 * positions are checked only after a full second has been stepped through.
 */
#include "player/LyricsViews.h"
#include "player/AudioBarsView.h"
#include "player/CompactPlayerView.h"
#include "player/PlayerViewFixture.h"
#include "support/AccessibleTree.h"
#include "ui/MatchedGeometry.h"

#include <gtest/gtest.h>

using namespace velmora;
using Placement = CompactPlayerView::LyricPlacement;

TEST(CompactPlayerSizes, ArtworkInsetsAndRowHeight) {
    NotchGeometry housing;
    housing.hasPhysicalNotch = true;
    // The expected sides fit the notch height less 10, held between 14 and 22: 24 gives 14, 30
    // gives 20, and 40 stops at 22.
    for (const auto& [height, side] :
         std::vector<std::pair<double, double>>{{20, 14}, {24, 14}, {30, 20}, {32, 22}, {40, 22}}) {
        housing.notchSize = Size{190, height};
        EXPECT_EQ(CompactPlayerView::artworkSide(housing), side) << height;
    }
    NotchGeometry flat;
    flat.notchSize = Size{190, 40};
    EXPECT_EQ(CompactPlayerView::artworkSide(flat), 22);

    EXPECT_EQ(CompactPlayerView::lyricPlacement(false, true), Placement::none);
    EXPECT_EQ(CompactPlayerView::lyricPlacement(true, true), Placement::belowHousing);
    EXPECT_EQ(CompactPlayerView::lyricPlacement(true, false), Placement::besideArtwork);

    EXPECT_EQ(CompactPlayerView::rowInset(false, true), 7);
    EXPECT_EQ(CompactPlayerView::rowInset(true, false), 12);
    EXPECT_EQ(CompactPlayerView::rowInset(true, true), 16);

    EXPECT_EQ(CompactPlayerView::rowHeight(Placement::none, 32), 32);
    EXPECT_EQ(CompactPlayerView::rowHeight(Placement::belowHousing, 32), 32);
    // Beside the artwork the row is at least 36 high, so a 24-point notch is raised to 36 while a
    // 40-point one keeps its height.
    EXPECT_EQ(CompactPlayerView::rowHeight(Placement::besideArtwork, 24), 36);
    EXPECT_EQ(CompactPlayerView::rowHeight(Placement::besideArtwork, 40), 40);
}

namespace {

class CompactPlayer : public test::PlayerViewTest {
protected:
    // The scene takes ownership of the view, so the returned reference is valid only until
    // scene.clear() or the scene's end. Needs model() to have run, because the constructor takes
    // vm().
    CompactPlayerView& make(MatchedGeometry* geometry = nullptr) {
        auto* view = new CompactPlayerView(vm(), geometry, &accessibility, playerTime);
        view->setWidth(300);
        view->setPos(10, 0);
        scene.addItem(view);
        view->boundingRect();
        return *view;
    }
};

} // namespace

TEST_F(CompactPlayer, ClosedNotchWithArtworkAndBars) {
    model(test::designDisplay());
    deliver({.artwork = QColor(200, 40, 40)});
    CompactPlayerView& view = make();
    EXPECT_EQ(view.rowFrame().height(), 32);
    EXPECT_EQ(view.drawnPlacement(), Placement::none);
    EXPECT_EQ(view.bars().bars().mode(), AudioBarsLayerView::Mode::animated);
    // The entrance: artwork and bars emerge and settle.
    advance(1.0);
    EXPECT_EQ(view.artwork().parentObject()->opacity(), 1);
    // Rendered images have two pixels per point, hence the factor 2 in the pixel positions. The
    // view starts at x 10, so the artwork's centre is at 10 + 7 + 11 = 28 points, or pixel 56.
    const QImage image = render(QRectF(0, 0, 320, 40), "closed");
    // Artwork at the left end (22 points inset 7), bars at the right end.
    EXPECT_GT(image.pixelColor(2 * (10 + 7 + 11), 2 * 16).red(), 150);
    EXPECT_GT(test::litShare(image, QRect(2 * (10 + 300 - 7 - 18), 2 * 9, 36, 28)), 0.05);
    EXPECT_EQ(test::litShare(image, QRect(2 * 60, 0, 2 * 200, 64)), 0); // empty middle
}

TEST_F(CompactPlayer, PausedBarsRestAndNoRecordMeansNotPlaying) {
    model(test::designDisplay());
    CompactPlayerView& view = make();
    // Nothing has been delivered yet, so this covers the missing record; the paused record
    // follows.
    EXPECT_EQ(view.bars().bars().mode(), AudioBarsLayerView::Mode::resting);
    deliver({.playing = false});
    advance(0.1);
    view.bars().boundingRect();
    EXPECT_EQ(view.bars().bars().mode(), AudioBarsLayerView::Mode::resting);
}

TEST_F(CompactPlayer, SharesArtworkAndBarsWithTheOpenPlayer) {
    model(test::designDisplay());
    deliver({});
    // Declared in the test while the scene belongs to the fixture, so the items would outlive it
    // if the scene were not cleared at the end.
    MatchedGeometry geometry;
    // Another holder of the keys elsewhere: the closed player's pieces start on its frames.
    auto* open = new ArtworkView([] { return SharedImage(); }, 14);
    open->setSize(QSizeF(96, 96));
    open->setPos(100, 100);
    scene.addItem(open);
    geometry.attach("artwork", open, std::nullopt);
    CompactPlayerView& view = make(&geometry);
    test::processPostedEvents();
    // Must be read before the clock moves: the settled artwork is 22 wide and the open one 96, so
    // a width over 40 shows that the start came from the shared frame.
    EXPECT_GT(view.artwork().sceneBoundingRect().width(), 40); // from the open frame
    advance(1.0);
    EXPECT_NEAR(view.artwork().sceneBoundingRect().width(), 22, 0.1);
    EXPECT_NEAR(view.artwork().sceneBoundingRect().left(), 10 + 7, 0.1);
    scene.clear(); // the players go before their namespace
}

TEST_F(CompactPlayer, TheSungLineGoesBelowTheHousingOrBesideTheArtwork) {
    Lyrics found;
    found.isSynced = true;
    // At 5 seconds elapsed the first line is current, as the next starts at 100.
    found.lines = {{0, "Hello darkness my old friend"}, {100, "later"}};

    model(test::designDisplay());
    deliverWithLyrics({.elapsed = 5}, found);
    ASSERT_TRUE(vm().showsLyricLine());
    CompactPlayerView& below = make();
    EXPECT_EQ(below.drawnPlacement(), Placement::belowHousing);
    // The lyric adds a 24-point strip under the housing, while the row itself stays 32 high.
    EXPECT_EQ(below.boundingRect().height(), 32 + 24);
    EXPECT_EQ(below.rowFrame().height(), 32);
    ASSERT_TRUE(below.lyricLine());
    EXPECT_EQ(below.lyricLine()->text(), "Hello darkness my old friend");
    advance(1.0);
    {
        // To a screen reader: what plays, with the sung line inside.
        QGraphicsView view(&scene);
        EXPECT_EQ(test::accessibleTree(QAccessible::queryAccessibleInterface(&view)),
                  (QStringList{"Grouping 'Song' = Band",
                               "  StaticText 'Hello darkness my old friend'"}));
    }
    const QImage housing = render(QRectF(0, 0, 320, 60), "below the housing");
    // Covers 34 to 54 points down, inside the lyric strip that runs from 32 to 56.
    EXPECT_GT(test::litShare(housing, QRect(2 * 100, 2 * 34, 2 * 120, 2 * 20)), 0.02);

    // Deletes the first player, so the reference below must not be used from here on.
    scene.clear();
    model(test::externalDisplay()); // a 24-point virtual notch, no housing
    CompactPlayerView& beside = make();
    EXPECT_EQ(beside.drawnPlacement(), Placement::besideArtwork);
    EXPECT_EQ(beside.boundingRect().height(), 36);
    advance(1.0);
    const QImage flat = render(QRectF(0, 0, 320, 40), "beside the artwork");
    EXPECT_GT(test::litShare(flat, QRect(2 * 100, 0, 2 * 120, 72)), 0.02);
}

// A line wanted after the entrance comes in with its transition: from 92 % about its top
// centre, 8 points higher and clear.
TEST_F(CompactPlayer, ALyricLineThatArrivesLateComesInWithItsTransition) {
    Lyrics found;
    found.isSynced = true;
    found.lines = {{0, "Hello darkness my old friend"}, {100, "later"}};
    model(test::designDisplay());
    deliver({.title = "Instrumental", .elapsed = 5});
    CompactPlayerView& view = make();
    advance(1.0);
    EXPECT_EQ(view.lyricLine(), nullptr);

    deliverWithLyrics({.elapsed = 5}, found);
    ASSERT_TRUE(vm().showsLyricLine());
    // Called for its effect, with the result dropped, before the lyric line is looked up.
    view.boundingRect();
    LyricLineView* line = view.lyricLine();
    ASSERT_NE(line, nullptr);
    // The transition's transform sits on the line's parent item, not on the text itself.
    QGraphicsItem* slot = line->parentItem();
    advance(0.05);
    render(QRectF(0, 0, 320, 60), "late-line-arriving");
    EXPECT_LT(slot->transform().m11(), 1) << "still growing from 92 %";
    // Just under the starting scale of 0.92, which leaves room for rounding.
    EXPECT_GT(slot->transform().m11(), 0.919);
    EXPECT_LT(slot->transform().dy(), 0) << "coming down from above";
    advance(1.0);
    const QImage settled = render(QRectF(0, 0, 320, 60), "late-line-in");
    // Identity means that neither scale nor offset is left over once the line has arrived.
    EXPECT_TRUE(slot->transform().isIdentity());
    EXPECT_GT(test::litShare(settled, QRect(2 * 100, 2 * 34, 2 * 120, 2 * 20)), 0.02);
}
