/*
 * Checks what the lyrics panel and the single-line strip show for each controller state, and how
 * they follow playback. The first tests call the pure functions that choose content and text; the
 * fixture tests put real views into a scene, move a manual clock and then inspect rows, scroll
 * offsets or rendered pixels. The panel reads its state and record through observables owned by
 * the fixture, so a test changes what is shown by setting them. Seeks requested by taps are
 * collected in `seeks`.
 */
#include "player/LyricsViews.h"
#include "player/PlayerViewFixture.h"
#include "ui/TransitionHost.h"

#include <gtest/gtest.h>

using namespace velmora;
using PanelKind = LyricsPanelContent::Kind;

namespace {

Lyrics syncedLyrics(std::vector<std::pair<double, QString>> lines) {
    Lyrics l;
    l.isSynced = true;
    for (auto& [time, text] : lines)
        l.lines.push_back({time, text});
    return l;
}

// Row k starts at 10 * (k + 1) seconds, and row 1 is empty on purpose, to exercise the
// placeholder.
const Lyrics song = syncedLyrics({{10, "one"},
                                  {20, ""},
                                  {30, "three"},
                                  {40, "four"},
                                  {50, "five"},
                                  {60, "six"},
                                  {70, "seven"},
                                  {80, "eight"}});

} // namespace

TEST(LyricsPanelContent, ByTheControllersState) {
    Lyrics plain = *Lyrics::plain("a\nb");
    Lyrics instrumentalSynced = song;
    // The lines stay synced, so this case shows that the instrumental flag wins over having lines
    // to list.
    instrumentalSynced.isInstrumental = true;
    struct Case {
        LyricsController::State state;
        LyricsPanelContent content;
    };
    const std::vector<Case> cases{
        {LyricsController::Off{}, {}},
        {LyricsController::Loaded{instrumentalSynced},
         {PanelKind::message, "Instrumental", "music.note"}},
        {LyricsController::Loaded{song}, {PanelKind::syncedList, {}, {}}},
        {LyricsController::Loaded{plain}, {PanelKind::plainList, {}, {}}},
        {LyricsController::Loading{},
         {PanelKind::message, QString::fromUtf8("Looking for lyrics\u2026"), "magnifyingglass"}},
        {LyricsController::Unavailable{},
         {PanelKind::message, "No lyrics for this track", "text.badge.xmark"}},
        {LyricsController::Failed{},
         {PanelKind::message, "Lyrics couldn't be loaded", "wifi.exclamationmark"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lyricsPanelContent(c.state), c.content) << c.content.text.toStdString();
}

TEST(LyricLineText, UsesThePlaceholderForNoLineAndEmptyLines) {
    EXPECT_EQ(lyricLineText(song, std::nullopt), QString::fromUtf8("\u266A"));
    EXPECT_EQ(lyricLineText(song, 1), QString::fromUtf8("\u266A"));
    EXPECT_EQ(lyricLineText(song, 2), "three");
    // An index past the last line is treated like no line at all.
    EXPECT_EQ(lyricLineText(song, 99), QString::fromUtf8("\u266A"));
}

namespace {

class LyricsViews : public test::PlayerViewTest {
protected:
    NowPlayingInfo record(double elapsed, bool playing = true) {
        NowPlayingInfo i;
        i.title = "Song";
        i.isPlaying = playing;
        i.playbackRate = playing ? 1 : 0;
        i.duration = 200;
        i.elapsed = elapsed;
        // Stamped with the test clock, so the position moves on only when a test advances that
        // clock.
        i.timestamp = PreciseDate(time.clock.now());
        return i;
    }
    // Adds a panel to the scene and returns it. The scene owns the view, so the reference is valid
    // only until scene.clear().
    LyricsPanelView& panel(LyricsController::State state, std::optional<NowPlayingInfo> info,
                           Qt::Alignment alignment = Qt::AlignLeft) {
        panelState = std::move(state);
        panelInfo = std::move(info);
        auto* view = new LyricsPanelView(
            [this] { return panelState.get(); }, [this] { return panelInfo.get(); },
            [this](double s) { seeks.push_back(s); }, 14, alignment, &accessibility, playerTime);
        // The height of 106 puts the middle of the panel at y = 53, the value that the centring
        // checks use.
        view->setSize(QSizeF(440, 106));
        view->setPos(15, 10);
        scene.addItem(view);
        view->boundingRect();
        return *view;
    }
    // The area is the panel plus its 15 and 10 unit offsets on both sides. Images come out at two
    // pixels per unit, so 940 by 252 pixels in the checks below.
    QImage renderPanel(const QString& name) { return render(QRectF(0, 0, 470, 126), name); }

    Observable<LyricsController::State> panelState;
    Observable<std::optional<NowPlayingInfo>> panelInfo;
    std::vector<double> seeks;
};

} // namespace

TEST_F(LyricsViews, TheLineRollsAtTheChangeDatesOnly) {
    auto* line = new LyricLineView(&accessibility, playerTime);
    line->setSize(QSizeF(160, 24));
    scene.addItem(line);
    line->set(song, record(18));
    line->boundingRect();
    EXPECT_EQ(line->index(), 0);
    EXPECT_EQ(line->text(), "one");
    // The line at 20 s is taken 0.25 s early: at 19.75 s, plus the 0.01 s margin.
    advance(1.75);
    EXPECT_EQ(line->index(), 0);
    // 18 + 1.75 + 0.015 = 19.765, just past the change at 19.76.
    time.advance(0.015);
    test::processPostedEvents();
    EXPECT_EQ(line->index(), 1);
    line->boundingRect();
    EXPECT_EQ(line->text(), QString::fromUtf8("\u266A")); // an empty line
    EXPECT_EQ(line->host().leavingCount(), 1u);           // the old line rolls away
    // Long enough for the roll to end, after which the host no longer keeps the old line.
    advance(0.6);
    EXPECT_EQ(line->host().leavingCount(), 0u);
    render(QRectF(0, 0, 160, 24), "break");

    // Paused, the line stands still.
    line->set(song, record(35, false));
    advance(30);
    EXPECT_EQ(line->index(), 2);
    EXPECT_EQ(line->text(), "three");
    render(QRectF(0, 0, 160, 24), "paused");
}

TEST_F(LyricsViews, ALongLineShrinksThenIsCutAndFadesAtBothEnds) {
    auto* line = new LyricLineView(&accessibility, playerTime);
    line->setSize(QSizeF(160, 24));
    scene.addItem(line);
    line->set(
        syncedLyrics({{0, "A line of lyrics far too long to fit into the strip below the camera"}}),
        record(5));
    // At four pixels per unit the strip is 640 by 96 pixels, so the two edge checks cover the
    // outer 1.5 units on each side.
    const QImage image = render(QRectF(0, 0, 160, 24), "long line", 4);
    // Lit in the middle, dark at the very ends.
    EXPECT_GT(test::litShare(image, QRect(200, 0, 240, 96)), 0.02);
    EXPECT_EQ(test::litShare(image, QRect(0, 0, 6, 96), 60), 0);
    EXPECT_EQ(test::litShare(image, QRect(634, 0, 6, 96), 60), 0);
}

TEST_F(LyricsViews, TheSyncedListCentresTheSungLineAndSeeksToATappedLine) {
    LyricsPanelView& view = panel(LyricsController::Loaded{song}, record(41));
    LyricsList* list = view.list();
    ASSERT_TRUE(list);
    // 41 s is past 39.75, where the line at 40 s takes over, so row 3 is the sung one.
    EXPECT_EQ(list->current(), 3);
    EXPECT_EQ(list->rowOpacity(3), 1.0);
    EXPECT_EQ(list->rowOpacity(0), 0.32);
    // Placed at once, the sung line in the middle.
    EXPECT_NEAR(list->rowFrame(3).center().y() - list->scrollOffset(), 53, 0.5);
    renderPanel("synced");

    // Tapping the third line seeks to its own start time.
    const QPointF third =
        list->mapToScene(QPointF(30, list->rowFrame(2).center().y() - list->scrollOffset()));
    click(third);
    // The seek goes to the line's own 30 s, without the 0.25 s lead used to pick the current line.
    EXPECT_EQ(seeks, std::vector<double>{30});

    // A seek far ahead: one animated scroll straight to the new line.
    panelInfo.set(record(71));
    advance(0.05);
    EXPECT_EQ(list->current(), 6);
    // The target is already final while the offset is still on its way there, so the two differ
    // shortly after the jump and meet once the scroll has ended.
    const double target = list->targetOffset();
    EXPECT_NEAR(list->rowFrame(6).center().y() - target, 53, 0.5);
    EXPECT_NE(list->scrollOffset(), target);
    advance(1.5);
    EXPECT_NEAR(list->scrollOffset(), target, 0.01);
}

TEST_F(LyricsViews, PlainLyricsAreDimAndIgnoreTaps) {
    LyricsPanelView& view = panel(LyricsController::Loaded{*Lyrics::plain("first\nsecond\nthird")},
                                  record(10), Qt::AlignRight);
    LyricsList* list = view.list();
    ASSERT_TRUE(list);
    // Plain lyrics carry no usable times, so no row is current even while the record is playing,
    // and the rows share one opacity.
    EXPECT_FALSE(list->current());
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(list->rowOpacity(k), 0.7);
    EXPECT_EQ(list->scrollOffset(), 0);
    // The scroll offset is 0 here, so the row frame needs no correction before it is mapped to the
    // scene.
    click(list->mapToScene(QPointF(20, list->rowFrame(0).center().y())));
    EXPECT_TRUE(seeks.empty());
    // Trailing alignment is laid out as leading: the text starts at the left.
    const QImage image = renderPanel("plain");
    // Pixel 30 is the panel's left edge at x = 15, so this looks at its first 30 units over the
    // full height.
    EXPECT_GT(test::litShare(image, QRect(30, 0, 60, 252), 40), 0);
}

TEST_F(LyricsViews, MessagesAndNothing) {
    panel(LyricsController::Loading{}, record(10));
    const QImage loading = renderPanel("loading");
    EXPECT_GT(test::litShare(loading, QRect(0, 0, 940, 252), 40), 0);
    // Deletes the previous panel. It reads the same observables, so it would otherwise be drawn
    // along with the next one.
    scene.clear();
    panel(LyricsController::Unavailable{}, record(10));
    renderPanel("none");
    scene.clear();
    panel(LyricsController::Off{}, record(10));
    const QImage off = renderPanel("off");
    // With lyrics off the panel draws nothing, so the whole image must stay dark.
    EXPECT_EQ(test::litShare(off, QRect(0, 0, 940, 252), 10), 0);
}
