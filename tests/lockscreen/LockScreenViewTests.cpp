#include "lockscreen/LockScreenBackdrop.h"
#include "lockscreen/LockScreenViewFixture.h"
#include "player/LyricsViews.h"
#include "player/AudioBarsView.h"
#include "support/AccessibleTree.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using LockScreenPlayer = LockScreenViewTest;

QColor at(const QImage& image, QPointF point) {
    return image.pixelColor(point.toPoint());
}

bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

const QColor orange(230, 120, 20);

} // namespace

TEST_F(LockScreenPlayer, ThreeLooksWithArtworkBarsAndLyrics) {
    deliverWithLyrics({.elapsed = 12, .artwork = orange}, synced());
    state.setWallpaper(wallpaper());
    LockScreenPlayerView& v = make();
    const QRectF card(606, 608.84, 300, 166);

    // Compact: the card over a patch of wallpaper, the artwork in its slot.
    ASSERT_TRUE(v.card());
    EXPECT_EQ(v.card()->sceneBoundingRect(), card);
    EXPECT_EQ(v.artwork()->sceneBoundingRect(), QRectF(622, 624.84, 50, 50));
    EXPECT_FALSE(v.backdrop());
    EXPECT_FALSE(v.lyricsColumn());
    QImage image = render(QRectF(QPointF(), canvas), "compact", 1);
    EXPECT_TRUE(near(at(image, {647, 650}), orange));
    // The wallpaper shows just outside the card, and not far from it.
    EXPECT_GT(at(image, {600, 690}).blue(), 100);
    EXPECT_LT(at(image, {560, 690}).blue(), 10);
    EXPECT_GT(litShare(image, QRect(684, 628, 120, 16)), 0.02) << "the title";
    EXPECT_EQ(v.card()->shownTitle(), "Song");

    // Expanded with the artwork: the backdrop and the large square.
    state.expand(false);
    settle();
    ASSERT_TRUE(v.backdrop());
    EXPECT_FALSE(v.wallpaperPatch());
    EXPECT_EQ(v.card()->sceneBoundingRect(), QRectF(566, 675.94, 380, 166));
    const QRectF large(559.6, 265.14, 392.8, 392.8);
    EXPECT_NEAR(v.artwork()->sceneBoundingRect().width(), large.width(), 0.01);
    image = render(QRectF(QPointF(), canvas), "expanded artwork", 1);
    EXPECT_TRUE(near(at(image, large.center()), orange));
    EXPECT_EQ(v.card()->textLeft(), LockScreenCard::margin);
    // The top of the lock screen stays uncovered; lower down the wash tints it.
    EXPECT_EQ(at(image, {40, 20}), QColor(Qt::black));
    EXPECT_GT(at(image, {100, 900}).red(), at(image, {100, 900}).blue());

    // Expanded with lyrics: the column in place of the artwork, which goes back to the card.
    v.card()->lyricsButton().activate();
    settle();
    EXPECT_TRUE(state.showsLyrics());
    ASSERT_TRUE(v.lyricsColumn());
    EXPECT_EQ(v.artwork()->sceneBoundingRect(), QRectF(582, 691.94, 50, 50));
    EXPECT_EQ(v.lyricsColumn()->sceneBoundingRect().topLeft(), QPointF(436, 265.14));
    image = render(QRectF(QPointF(), canvas), "expanded lyrics", 1);
    EXPECT_GT(litShare(image, QRect(436, 265, 640, 392), 150), 0.01) << "the lyric lines";
    EXPECT_TRUE(near(at(image, {607, 717}), orange));
    EXPECT_EQ(v.card()->lyricsLabel(), "Hide lyrics");
}

TEST_F(LockScreenPlayer, ClicksAskTheStateForTheRightLook) {
    deliverWithLyrics({}, synced());
    LockScreenPlayerView& v = make();
    // Compact: the artwork opens the large artwork, the lyrics button the lyrics.
    EXPECT_EQ(v.artwork()->accessibilityLabel(), "Show the artwork large");
    click(v.artwork()->sceneBoundingRect().center());
    settle();
    EXPECT_TRUE(state.isExpanded());
    EXPECT_FALSE(state.showsLyrics());
    EXPECT_EQ(v.artwork()->accessibilityLabel(), "Make the player small");
    // Large artwork: a click on it collapses.
    click(v.artwork()->sceneBoundingRect().center());
    settle();
    EXPECT_FALSE(state.isExpanded());

    click(v.card()->lyricsButton().sceneBoundingRect().center());
    settle();
    EXPECT_TRUE(state.isExpanded());
    EXPECT_TRUE(state.showsLyrics());
    // The small artwork in the lyrics look brings the large artwork back, still expanded.
    EXPECT_EQ(v.artwork()->accessibilityLabel(), "Show the artwork large");
    click(v.artwork()->sceneBoundingRect().center());
    settle();
    EXPECT_TRUE(state.isExpanded());
    EXPECT_FALSE(state.showsLyrics());
    // A click on the card is no click on the backdrop; one beside it collapses.
    click(v.card()->sceneBoundingRect().center() + QPointF(0, -40));
    EXPECT_TRUE(state.isExpanded());
    click(QPointF(100, 100));
    settle();
    EXPECT_FALSE(state.isExpanded());
}

TEST_F(LockScreenPlayer, LyricsButtonFollowsSettingsAndLyrics) {
    deliver({});
    LockScreenPlayerView& v = make();
    LockScreenCard& card = *v.card();
    // Not loaded: dimmed, inactive, and clicks do nothing.
    EXPECT_TRUE(card.lyricsButton().isVisible());
    EXPECT_NEAR(card.lyricsButton().opacity(), 0.3, 1e-9);
    EXPECT_EQ(card.lyricsLabel(), "Show lyrics");
    click(card.lyricsButton().sceneBoundingRect().center());
    settle();
    EXPECT_FALSE(state.isExpanded());
    // Lyrics asked for but not loaded: the large artwork and no column.
    state.expand(true);
    settle();
    EXPECT_FALSE(v.lyricsColumn());
    EXPECT_TRUE(v.arrangement().artworkLarge);

    // Either setting off: no button, a placeholder of its size keeps its place.
    for (auto off : {&AppSettings::setLyricsEnabled, &AppSettings::setLockScreenLyrics}) {
        settings.setLyricsEnabled(true);
        settings.setLockScreenLyrics(true);
        (settings.*off)(false);
        settle();
        EXPECT_FALSE(card.lyricsButton().isVisible());
        EXPECT_EQ(v.lyricsButton(false), std::nullopt);
    }
}

TEST_F(LockScreenPlayer, NoTrackDrawsNothingAndALostTrackCollapses) {
    state.setWallpaper(wallpaper());
    LockScreenPlayerView& v = make();
    EXPECT_FALSE(v.card());
    EXPECT_FALSE(v.wallpaperPatch());
    const QImage empty = render(QRectF(QPointF(), canvas), "no track", 1);
    EXPECT_EQ(litShare(empty, empty.rect(), 10), 0);

    deliver({});
    settle();
    ASSERT_TRUE(v.card());
    EXPECT_TRUE(v.wallpaperPatch());
    state.expand(false);
    settle();
    nowPlayingSource->deliver(NowPlayingPayload());
    settle(0.05);
    EXPECT_FALSE(state.isExpanded());
    settle();
    EXPECT_FALSE(v.card());
}

TEST(LockScreenCardLooks, ShuffleAndLyricsControls) {
    using Look = LockScreenCard::ShuffleLook;
    struct Case {
        QString bundle;
        std::optional<bool> shuffled;
        std::optional<Look> look;
    };
    const Case cases[] = {
        {"com.spotify.client", std::nullopt, Look{0.5, "Off"}},
        {"com.apple.Music", std::nullopt, Look{0.5, "Off"}},
        {"org.mpris.MediaPlayer2.vlc", std::nullopt, std::nullopt},
        {"org.mpris.MediaPlayer2.vlc", false, Look{0.5, "Off"}},
        {"org.mpris.MediaPlayer2.vlc", true, Look{1, "On"}},
    };
    for (const Case& c : cases) {
        NowPlayingInfo info;
        info.sourceBundleID = c.bundle;
        info.isShuffled = c.shuffled;
        EXPECT_EQ(LockScreenCard::shuffleLook(info), c.look) << c.bundle.toStdString();
    }
    using Button = LockScreenCard::LyricsButton;
    using LyricsLook = LockScreenCard::LyricsLook;
    EXPECT_EQ(LockScreenCard::lyricsLook(Button{true, true, {}}),
              (LyricsLook{"quote.bubble.fill", 1, true, "Hide lyrics"}));
    EXPECT_EQ(LockScreenCard::lyricsLook(Button{false, false, {}}),
              (LyricsLook{"quote.bubble", 0.3, false, "Show lyrics"}));
}

TEST_F(LockScreenPlayer, CardRowsAndTexts) {
    deliver({.title = QString(60, 'W'), .artist = "", .album = "Album", .bundle = "other"});
    LockScreenPlayerView& v = make();
    LockScreenCard& card = *v.card();
    // The second line falls back to the album; the long title is cut short.
    EXPECT_EQ(card.shownSubtitle(), "Album");
    EXPECT_TRUE(card.shownTitle().endsWith(QChar(0x2026)));
    EXPECT_EQ(card.textLeft(), 16 + 50 + 12);
    // No shuffle from this source: the transport stays centred on the card.
    EXPECT_FALSE(card.shuffleButton().isVisible());
    EXPECT_NEAR(card.playButton().sceneBoundingRect().center().x(),
                card.sceneBoundingRect().center().x(), 0.01);
    EXPECT_EQ(card.playButton().sceneBoundingRect().size(), QSizeF(42, 38));
    EXPECT_LE(card.bars().sceneBoundingRect().right(), card.sceneBoundingRect().right() - 16);

    // The buttons send their commands.
    click(card.nextButton().sceneBoundingRect().center());
    click(card.previousButton().sceneBoundingRect().center());
    click(card.playButton().sceneBoundingRect().center());
    EXPECT_FALSE(nowPlaying.info()->isPlaying);
    settle();
    ASSERT_GE(nowPlayingSource->commands.size(), 3u);
    EXPECT_EQ(nowPlayingSource->commands[0], NowPlayingCommand::nextTrack);
    EXPECT_EQ(nowPlayingSource->commands[1], NowPlayingCommand::previousTrack);
}

TEST(BlurView, MaskIsMadeOnlyWhenNeeded) {
    BlurView blur;
    blur.setSize(QSizeF(200, 100));
    blur.setFade(LockScreenBackdrop::blurFade(false));
    blur.boundingRect();
    ASSERT_FALSE(blur.maskImage().isNull());
    EXPECT_EQ(blur.masksMade(), 1);
    // Clear at the top, opaque at the bottom.
    EXPECT_EQ(qAlpha(blur.maskImage().pixel(100, 2)), 0);
    EXPECT_EQ(qAlpha(blur.maskImage().pixel(100, 90)), 255);
    EXPECT_GT(qAlpha(blur.maskImage().pixel(100, 31)), 100);
    EXPECT_LT(qAlpha(blur.maskImage().pixel(100, 31)), 155);

    // The clock covered: no mask at all; uncovered again: a new one.
    blur.setFade(LockScreenBackdrop::blurFade(true));
    processPostedEvents();
    blur.boundingRect();
    EXPECT_TRUE(blur.maskImage().isNull());
    blur.setFade(LockScreenBackdrop::blurFade(false));
    processPostedEvents();
    blur.boundingRect();
    EXPECT_EQ(blur.masksMade(), 2);
    // The same size again makes none.
    blur.setSize(QSizeF(200, 100));
    processPostedEvents();
    blur.boundingRect();
    EXPECT_EQ(blur.masksMade(), 2);
}

TEST_F(LockScreenPlayer, BackdropCoversTheClockOrLeavesTheTopAndFadesArtworkIn) {
    deliver({});
    state.setDrawsClock(true);
    LockScreenPlayerView& v = make();
    state.expand(false);
    settle();
    ASSERT_TRUE(v.backdrop());
    EXPECT_TRUE(v.backdrop()->blur().maskImage().isNull());
    // No artwork: the accent tint (white) at 0.4 under the veil, up to the top edge.
    QImage image = render(QRectF(QPointF(), canvas), "covers clock", 1);
    EXPECT_GT(at(image, {40, 20}).red(), 40);

    deliver({.artwork = orange});
    settle(0.4);
    auto layers = v.backdrop()->washLayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_GT(layers[1].second, 0.2);
    EXPECT_LT(layers[1].second, 0.8) << "halfway through the 0.8 s fade";
    settle(1);
    EXPECT_EQ(v.backdrop()->washLayers().size(), 1u);
}

TEST_F(LockScreenPlayer, ScreenReadersReadTheCardAndTheArtworkButton) {
    deliverWithLyrics({.artist = "", .bundle = "com.spotify.client"}, synced());
    make();
    QGraphicsView host(&scene);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&host);
    const auto tree = [&] {
        settle();
        return accessibleTree(root).join('\n').toStdString();
    };
    const auto card = [](const char* position, const char* lyrics) {
        return QStringLiteral("StaticText 'Song' = Album\n"
                              "ProgressBar 'Playback position' = %1\n"
                              "Button 'Shuffle' = Off [Press]\n"
                              "Button 'Previous' [Press]\n"
                              "Button 'Pause' [Press]\n"
                              "Button 'Next' [Press]\n"
                              "Button '%2' [Press]\n")
            .arg(position, lyrics)
            .toStdString();
    };
    EXPECT_EQ(tree(), card("0:53, -2:27", "Show lyrics") + "Button 'Show the artwork large' [Press]");

    // The lyrics button expands into the lyrics look.
    accessiblePress(findAccessible(root, "Show lyrics"), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tree(), "List 'Lyrics'\n"
                      "  ListItem 'First line' [Press]\n"
                      "  ListItem 'Second line' [Press]\n"
                      "  ListItem 'Third line' [Press]\n"
                      "  ListItem 'Fourth' [Press] {selected}\n" +
                          card("0:54, -2:26", "Hide lyrics") +
                          "Button 'Show the artwork large' [Press]");

    // The artwork button shows the large artwork, and then makes the player small.
    accessiblePress(findAccessible(root, "Show the artwork large"),
                    QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_TRUE(state.isExpanded());
    EXPECT_FALSE(state.showsLyrics());
    accessiblePress(findAccessible(root, "Make the player small"),
                    QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_FALSE(state.isExpanded());

    accessiblePress(findAccessible(root, "Shuffle"), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(nowPlayingSource->commands,
              std::vector<NowPlayingCommand>{NowPlayingCommand::toggleShuffle});
}

TEST_F(LockScreenPlayer, ScreenReadersFindTheLyricsButtonDisabledWithoutLyrics) {
    deliver({});
    make();
    QGraphicsView host(&scene);
    QAccessibleInterface* button =
        findAccessible(QAccessible::queryAccessibleInterface(&host), "Show lyrics");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->state().disabled);
    EXPECT_TRUE(button->actionInterface()->actionNames().isEmpty());
}
