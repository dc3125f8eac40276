/*
 * Checks the lock-screen geometry as plain numbers, without building a scene or a view. A layout
 * is made from a canvas size and asked for its four frames; an arrangement then picks among them
 * from three flags: expanded, lyrics wanted and lyrics loaded. The fade is a static function,
 * tested through its list of stops. Expected frames are literals, so changing a proportion, gap or
 * cap in the layout means changing them here too.
 */
#include "lockscreen/LockScreenLayout.h"
#include "lockscreen/LockScreenPlayerView.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

// `what` names the frame, since a failure is reported inside this helper and not at its caller.
// The tolerance absorbs rounding in products such as 0.62 * 982 = 608.84.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

} // namespace

TEST(LockScreenLayout, FramesOnDifferentCanvases) {
    struct Case {
        QSizeF canvas;
        QRectF card, artwork, expandedCard, lyrics;
    };
    // Every frame is centred across the canvas. The compact card starts at 0.62 H, artwork and
    // lyrics at 0.27 H, and the expanded card 18 below the artwork. On 800 x 600 that gives 372,
    // 162 and 162 + 240 + 18 = 420.
    const Case cases[] = {
        // The design's display: the artwork at 0.4 H, the lyrics at their cap.
        {{1512, 982},
         {606, 608.84, 300, 166},
         {559.6, 265.14, 392.8, 392.8},
         {566, 675.94, 380, 166},
         {436, 265.14, 640, 392.8}},
        // Small: the artwork at 0.4 H, the lyrics at 0.55 W.
        {{800, 600},
         {250, 372, 300, 166},
         {280, 162, 240, 240},
         {210, 420, 380, 166},
         {180, 162, 440, 240}},
        // Large: both at their caps.
        {{1728, 1117},
         {714, 692.54, 300, 166},
         {654, 301.59, 420, 420},
         {674, 739.59, 380, 166},
         {544, 301.59, 640, 420}},
        // Narrow and tall: the artwork at 0.34 W.
        {{600, 1200},
         {150, 744, 300, 166},
         {198, 324, 204, 204},
         {110, 546, 380, 166},
         {135, 324, 330, 204}},
    };
    for (const Case& c : cases) {
        const LockScreenLayout layout(c.canvas);
        expectRect(layout.card(), c.card, "card");
        expectRect(layout.artwork(), c.artwork, "artwork");
        expectRect(layout.expandedCard(), c.expandedCard, "expanded card");
        expectRect(layout.lyrics(), c.lyrics, "lyrics");
    }
}

TEST(LockScreenLayout, FadeRisesSmoothlyBetweenItsBounds) {
    const auto stops = LockScreenLayout::fade(0.16, 0.46);
    // One stop at 0, 17 evenly spaced over the bounds, one at 1. Opacity follows 3t² - 2t³: stop 2
    // has t = 1/16, so 0.01172 - 0.00049 = 0.01123.
    ASSERT_EQ(stops.size(), 19u);
    EXPECT_EQ(stops[0], (LockScreenLayout::Stop{0, 0}));
    EXPECT_EQ(stops[1], (LockScreenLayout::Stop{0.16, 0}));
    EXPECT_NEAR(stops[2].opacity, 0.01123, 1e-5);
    EXPECT_NEAR(stops[9].location, 0.31, 1e-12);
    EXPECT_NEAR(stops[9].opacity, 0.5, 1e-12);
    EXPECT_NEAR(stops[17].location, 0.46, 1e-12);
    EXPECT_EQ(stops[17].opacity, 1);
    EXPECT_EQ(stops[18], (LockScreenLayout::Stop{1, 1}));
    // The outermost pairs have equal opacity, so the strict rise is checked from stop 1 to stop 17
    // only.
    for (std::size_t i = 2; i < 18; ++i)
        EXPECT_GT(stops[i].opacity, stops[i - 1].opacity) << i;

    // The whole height: two clear stops at the top, two opaque at the bottom, unmerged.
    const auto whole = LockScreenLayout::fade(0, 1);
    ASSERT_EQ(whole.size(), 19u);
    EXPECT_EQ(whole[0], whole[1]);
    EXPECT_EQ(whole[17], whole[18]);
    EXPECT_EQ(whole[18], (LockScreenLayout::Stop{1, 1}));
}

TEST(LockScreenArrangement, ThreeLooksOnTheDesignDisplay) {
    const LockScreenLayout layout(QSizeF(1512, 982));
    struct Case {
        bool expanded, showsLyrics, loaded;
        bool lyricsShown, artworkLarge;
        QRectF card, artwork;
    };
    const QRectF compactCard(606, 608.84, 300, 166), wideCard(566, 675.94, 380, 166);
    // Lyrics need all three flags. The small artwork sits 16 inside whichever card is used: 606 +
    // 16 = 622, 566 + 16 = 582.
    const Case cases[] = {
        {false, false, true, false, false, compactCard, {622, 624.84, 50, 50}},
        // Lyrics asked for but the small look shows none.
        {false, true, true, false, false, compactCard, {622, 624.84, 50, 50}},
        {true, false, true, false, true, wideCard, {559.6, 265.14, 392.8, 392.8}},
        {true, true, true, true, false, wideCard, {582, 691.94, 50, 50}},
        // Lyrics not loaded: the large artwork stays.
        {true, true, false, false, true, wideCard, {559.6, 265.14, 392.8, 392.8}},
    };
    for (const Case& c : cases) {
        const auto a = lockScreenArrangement(layout, c.expanded, c.showsLyrics, c.loaded);
        SCOPED_TRACE(testing::Message() << c.expanded << c.showsLyrics << c.loaded);
        EXPECT_EQ(a.lyricsShown, c.lyricsShown);
        EXPECT_EQ(a.artworkLarge, c.artworkLarge);
        expectRect(a.card, c.card, "card");
        expectRect(a.artwork, c.artwork, "artwork");
        EXPECT_EQ(a.lyrics.has_value(), c.lyricsShown);
        if (a.lyrics) expectRect(*a.lyrics, {436, 265.14, 640, 392.8}, "lyrics");
    }
}
