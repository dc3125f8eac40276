// The setup's demos: the loop time and easing, each scene at the times that matter, and
// renders of every demo at several loop times with pixel probes.
#include "SetupViewFixture.h"
#include "setup/SetupDemos.h"
#include "ui/SystemColors.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Renders a stage 400 points wide at two pixels per point, so a height of 100 gives an image of
// 800 by 200 pixels. The picture is saved under the given name and returned for probing.
QImage paintDemo(const std::function<void(QPainter&)>& paint, double height, const QString& name) {
    QImage image(800, int(height * 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved and returned, since an image
        // should not be used elsewhere while a painter is still active on it.
        QPainter painter(&image);
        painter.scale(2, 2);
        paint(painter);
    }
    savePng(image, snapshotPath(name));
    return image;
}

// Whether the pixel at a stage point is the black of the notch.
bool isNotch(const QImage& image, QPointF at) {
    // Stage points are doubled to match the scale of the renders: the point (200, 2) is read at
    // pixel (400, 4).
    return black()(image.pixelColor(int(at.x() * 2), int(at.y() * 2)));
}

} // namespace

TEST(DemoTime, ProgressEasesThroughItsSpanAndHoldsOutsideIt) {
    // The span starts at 1 and lasts 2, so it ends at 3. The values fit a quadratic ease in and
    // out: at 1.5 a quarter has passed and 2 × 0.25² is 0.125, and at 2.5 the mirrored half gives
    // 1 - 0.125 = 0.875.
    const struct {
        double t, expected;
    } cases[] = {{-5, 0}, {1, 0}, {1.5, 0.125}, {2, 0.5}, {2.5, 0.875}, {3, 1}, {40, 1}};
    for (const auto& c : cases)
        EXPECT_NEAR((DemoTime{c.t}.progress(1, 2)), c.expected, 1e-12) << c.t;
}

TEST(DemoTime, LoopTimeWrapsAndTreatsATimeBeforeTheStartAsTheStart) {
    // A whole number of cycles lands on 0, not on the cycle length, so 16 with a cycle of 8 starts
    // a new loop.
    EXPECT_DOUBLE_EQ(DemoTime::loopTime(16, 8), 0);
    EXPECT_NEAR(DemoTime::loopTime(7.999, 8), 7.999, 1e-12);
    EXPECT_NEAR(DemoTime::loopTime(9.5, 8), 1.5, 1e-12);
    // Negative times are held at 0 and not wrapped: -0.1 gives 0, where wrapping would give 7.9.
    for (double elapsed : {-0.1, -7.9, -100.0})
        EXPECT_DOUBLE_EQ(DemoTime::loopTime(elapsed, 8), 0);
}

TEST(DemoNotch, DesignsGiveTheirOutlinesAndBoxes) {
    // The body is centred on x = 200, from 140 to 260. The notch's box is 10 points wider, 5 on
    // each side, and its bottom radius of 9 is half the closed height of 18.
    const auto notch = DemoNotchGeometry::make(NotchDesign::notch, {120, 18});
    EXPECT_DOUBLE_EQ(notch.box.width(), 130);
    EXPECT_DOUBLE_EQ(notch.box.center().x(), 200);
    EXPECT_DOUBLE_EQ(notch.shape.bottomCornerRadius, 9);
    EXPECT_EQ(notch.body, QRectF(140, 0, 120, 18));
    // The island hangs 3 points below the top edge. Its box still starts at the edge, so it is 3 +
    // 18 = 21 high, and it gets no extra width.
    const auto island = DemoNotchGeometry::make(NotchDesign::island, {120, 18});
    EXPECT_DOUBLE_EQ(island.box.width(), 120);
    EXPECT_DOUBLE_EQ(island.box.height(), 21);
    EXPECT_DOUBLE_EQ(island.shape.bottomCornerRadius, 9);
    EXPECT_EQ(island.body, QRectF(140, 3, 120, 18));
    // Open shapes do not keep a radius of half their height: a notch 98 high gets 14 and an island
    // 74 high gets 24.
    EXPECT_DOUBLE_EQ(
        DemoNotchGeometry::make(NotchDesign::notch, {290, 98}).shape.bottomCornerRadius, 14);
    EXPECT_DOUBLE_EQ(DemoNotchGeometry::make(NotchDesign::island, {270, 74}).shape.shoulderRadius,
                     24);
}

TEST(DemoPointer, APressedPointerKeepsItsTipWithinHalfAPoint) {
    const QPointF at(120, 60);
    EXPECT_EQ(DemoPaint::pointerTip(at, false), at);
    // Pressing may move the drawn tip a little. The limit is on the straight distance, not on x
    // and y separately.
    const QPointF pressed = DemoPaint::pointerTip(at, true);
    EXPECT_LE(std::hypot(pressed.x() - at.x(), pressed.y() - at.y()), 0.55);
}

TEST(CalendarDemoScene, StillFrameOverlapAndJoin) {
    // At this time the agenda is fully open and the countdown has not begun, so the notch has its
    // full open size.
    const auto still = CalendarDemo::scene(2.4);
    EXPECT_DOUBLE_EQ(still.open, 1);
    EXPECT_DOUBLE_EQ(still.count, 0);
    EXPECT_DOUBLE_EQ(still.dayOpacity, 1);
    EXPECT_EQ(still.notch, QSizeF(290, 98));

    // Here the agenda is still closing while the countdown already widens the notch, and both add
    // to its size. From 120 by 18, the width is 120 + 170 × 0.03125 + 90 × 0.0408, about 129, and
    // the height is 18 + 80 × 0.03125 = 20.5.
    const auto overlap = CalendarDemo::scene(3.75);
    EXPECT_NEAR(overlap.open, 0.03125, 1e-3);
    EXPECT_NEAR(overlap.count, 0.0408, 1e-3);
    EXPECT_NEAR(overlap.notch.width(), 128.9, 0.1);
    EXPECT_NEAR(overlap.notch.height(), 20.5, 0.1);
    EXPECT_DOUBLE_EQ(overlap.dayOpacity, 0);

    const struct {
        double t;
        int minutes;
        bool join;
    } counts[] = {{0, 12, false},  {4.0, 5, false}, {4.4, 4, false},
                  {5.9, 1, false}, {6.2, 1, false}, {6.21, 1, true}};
    // The last two rows pin the edge of the Join button: it is still hidden at exactly 6.2 s and
    // shown just after, with the count staying at 1.
    for (const auto& c : counts) {
        const auto s = CalendarDemo::scene(c.t);
        EXPECT_EQ(s.minutes, c.minutes) << c.t;
        EXPECT_EQ(s.showsJoin, c.join) << c.t;
    }
    EXPECT_EQ(CalendarDemo::scene(5).notch, QSizeF(210, 18));
}

TEST(TimerDemoScene, TheDialTurnsAndTheRunningTimerCountsDown) {
    const auto still = TimerDemo::scene(2.4);
    EXPECT_DOUBLE_EQ(still.open, 1);
    // The turn is not quite complete at the still frame. Going from minute 1 to minute 5 it stands
    // at 1 + 4 × 0.96875 = 4.875, which rounds to the 5 shown.
    EXPECT_DOUBLE_EQ(still.turn, 0.96875);
    EXPECT_EQ(still.minutes, 5);
    EXPECT_DOUBLE_EQ(still.run, 0);
    // The ruler moves 30 points per minute around minute 3, so 4.875 gives (3 - 4.875) × 30 =
    // -56.25, and the finished turn gives -60.
    EXPECT_DOUBLE_EQ(still.rulerShift, -56.25);
    const struct {
        double t;
        int minutes;
    } steps[] = {{1.39, 1},  {1.4, 2},   {1.69, 2}, {1.70, 3},
                 {1.907, 3}, {1.908, 4}, {2.19, 4}, {2.2, 5}};
    // Each pair of rows brackets a moment when the eased turn passes a half minute. At 1.4 s the
    // turn is 0.125, so 1 + 4 × 0.125 = 1.5 rounds up to 2.
    for (const auto& s : steps)
        EXPECT_EQ(TimerDemo::scene(s.t).minutes, s.minutes) << s.t;
    const struct {
        double t;
        int left;
    } running[] = {{0, 303}, {4.69, 300}, {4.7, 299}, {5.7, 298}, {6.7, 297}};
    // The values fit 300 minus the whole seconds since 3.7 s, cut toward zero. At 4.7 s that is
    // 300 - 1 = 299, and at 0 s, before the timer runs, -3.7 is cut to -3 and gives 303.
    for (const auto& r : running)
        EXPECT_EQ(TimerDemo::scene(r.t).secondsLeft, r.left) << r.t;
    EXPECT_DOUBLE_EQ(TimerDemo::scene(5).rulerShift, -60);
    EXPECT_EQ(TimerDemo::scene(5).notch, QSizeF(190, 18));
}

TEST(ShelfDemoScene, ThePhotoGoesOntoTheShelfAndOutOntoTheFolder) {
    const auto start = ShelfDemo::scene(0);
    // The photo is optional, so this stops the test before an empty one is read.
    ASSERT_TRUE(start.photo);
    EXPECT_EQ(start.photo->at, QPointF(330, 88));
    EXPECT_DOUBLE_EQ(start.photo->opacity, 0);
    EXPECT_DOUBLE_EQ(ShelfDemo::scene(0.3).photo->opacity, 1);

    // At the moment of the drop the photo has already left the pointer and its tile has taken
    // over, starting at 0.6 of its size. The two must not be shown together.
    const auto dropped = ShelfDemo::scene(1.7);
    EXPECT_FALSE(dropped.photo);
    EXPECT_FALSE(dropped.isPressing);
    EXPECT_FALSE(dropped.showsDropZone);
    EXPECT_TRUE(dropped.showsPhotoTile);
    EXPECT_DOUBLE_EQ(dropped.photoTileScale, 0.6);

    // The pick-up is the reverse: the photo is back under the pointer and the tile it came from is
    // fully transparent.
    const auto pickedUp = ShelfDemo::scene(3.4);
    EXPECT_TRUE(pickedUp.isPressing);
    ASSERT_TRUE(pickedUp.photo);
    EXPECT_EQ(pickedUp.photo->at, QPointF(226, 46));
    EXPECT_DOUBLE_EQ(pickedUp.photoTileOpacity, 0);

    const auto onFolder = ShelfDemo::scene(5.0);
    EXPECT_FALSE(onFolder.photo);
    EXPECT_FALSE(onFolder.showsPhotoTile);
    EXPECT_FALSE(onFolder.isPressing);

    // The pointer's path is continuous and ends where it began.
    for (double joint : {1.7, 2.4, 3.4, 5.0}) {
        // Compares the place just before each joint with the place at it. A billionth of a second
        // may not move the pointer by a thousandth of a point, so two path segments that fail to
        // meet show up here.
        const QPointF before = ShelfDemo::pointerPlace(joint - 1e-9);
        const QPointF after = ShelfDemo::pointerPlace(joint);
        EXPECT_NEAR(before.x(), after.x(), 1e-3) << joint;
        EXPECT_NEAR(before.y(), after.y(), 1e-3) << joint;
    }
    // Equal places at 8.2 s and 0 keep the pointer from jumping when the loop starts again.
    EXPECT_EQ(ShelfDemo::pointerPlace(8.2), QPointF(334, 92));
    EXPECT_EQ(ShelfDemo::pointerPlace(0), QPointF(334, 92));
    EXPECT_EQ(ShelfDemo::scene(2.6).pointer, QPointF(300, 104));
}

TEST(LyricsDemoScene, EachLineOwnsItsSlotAndAnyTimeIndexesALine) {
    // The four lines start 1.6 s apart. Each comes in transparent and 6 points off its place, and
    // within 0.25 s it is opaque and settled.
    for (double start : {0.0, 1.6, 3.2, 4.8}) {
        const auto s = LyricsDemo::scene(start);
        EXPECT_NEAR(s.opacity, 0, 1e-9) << start;
        EXPECT_NEAR(s.offset, 6, 1e-9) << start;
        const auto in = LyricsDemo::scene(start + 0.25);
        EXPECT_NEAR(in.opacity, 1, 1e-9) << start;
        EXPECT_NEAR(in.offset, 0, 1e-9) << start;
    }
    EXPECT_EQ(LyricsDemo::scene(0.8).index, 0);
    EXPECT_EQ(LyricsDemo::scene(3.3).index, 2);
    // A tenth of a second before its slot ends, the first line is already half faded out.
    EXPECT_NEAR(LyricsDemo::scene(1.5).opacity, 0.5, 1e-9);
    // A time before the loop's start still picks one of the four lines.
    for (double t : {-0.1, -1.7, -6.5, -1000.3}) {
        // In C++ the remainder of a negative number is negative or zero, so an index made from a
        // plain remainder could fall below 0 and miss the list of lines.
        const auto s = LyricsDemo::scene(t);
        EXPECT_GE(s.index, 0) << t;
        EXPECT_LT(s.index, 4) << t;
    }
    for (double t = 0; t < 6.4; t += 0.07)
        for (double bar : LyricsDemo::scene(t).bars) {
            // Sampled every 0.07 s over the four slots of 1.6 s, so the limits on the bars hold at
            // many phases, not just at the starts.
            EXPECT_GE(bar, 3);
            EXPECT_LE(bar, 10);
        }
}

TEST(StatusDemoScene, ChargingThenTheAirPodsCard) {
    // Halfway through the widening the notch is 155 wide, the middle of 120 and 190.
    const auto widening = StatusDemo::scene(0.45);
    EXPECT_NEAR(widening.notch.width(), 155, 1e-9);
    EXPECT_NEAR(widening.charging, 0.5, 1e-9);
    // Charging is over and the notch is growing again, but the card stays transparent so that its
    // content does not show in a notch too small for it.
    const auto growing = StatusDemo::scene(3.6);
    EXPECT_DOUBLE_EQ(growing.charging, 0);
    EXPECT_GT(growing.notch.width(), 120);
    EXPECT_LT(growing.airpods, 0.6);
    EXPECT_DOUBLE_EQ(growing.cardOpacity, 0);
    EXPECT_EQ(StatusDemo::scene(3.85).ring, 0);
    // The ring starts from 0 at 3.85 s and comes to rest at 0.85, not at a full circle.
    EXPECT_NEAR(StatusDemo::scene(5).ring, 0.85, 1e-9);
    const auto still = StatusDemo::scene(4.6);
    EXPECT_EQ(still.notch, QSizeF(270, 74));
    EXPECT_NEAR(still.filled, 0.901, 1e-3);
}

TEST(AgentDemoClock, WholeSecondsMinutesUnpadded) {
    const struct {
        double elapsed;
        const char* text;
    } cases[] = {{84, "1:24"}, {84.9, "1:24"}, {125, "2:05"}, {600, "10:00"}, {3600, "60:00"}};
    // Part seconds are cut off, so 84.9 still reads 1:24, and minutes do not carry into hours, so
    // 3600 reads 60:00.
    for (const auto& c : cases)
        EXPECT_EQ(AgentDemo::clockText(c.elapsed), c.text) << c.elapsed;
}

class DemoRender : public SetupViewTest {};

TEST_F(DemoRender, EveryDemoDrawsItsStageAndNotchAtSeveralTimes) {
    // One row per demo: how to paint it at a loop time, and the size its notch should have then,
    // which the probes below are placed by.
    struct Demo {
        const char* name;
        double height, cycle;
        std::function<void(QPainter&, double, NotchDesign)> paint;
        std::function<QSizeF(double)> notch;
    };
    const std::vector<Demo> demos{
        {"calendar", CalendarDemo::height, CalendarDemo::cycleLength, &CalendarDemo::paint,
         [](double t) { return CalendarDemo::scene(t).notch; }},
        {"timer", TimerDemo::height, TimerDemo::cycleLength, &TimerDemo::paint,
         [](double t) { return TimerDemo::scene(t).notch; }},
        {"shelf", ShelfDemo::height, ShelfDemo::cycleLength, &ShelfDemo::paint,
         [](double t) { return ShelfDemo::scene(t).notch; }},
        {"lyrics", LyricsDemo::height, LyricsDemo::cycleLength, &LyricsDemo::paint,
         [](double) { return QSizeF(220, 38); }},
        {"status", StatusDemo::height, StatusDemo::cycleLength, &StatusDemo::paint,
         [](double t) { return StatusDemo::scene(t).notch; }},
    };
    for (const Demo& demo : demos) {
        for (NotchDesign design : {NotchDesign::notch, NotchDesign::island}) {
            for (double elapsed : {-3.0, 0.0, 1.2, 2.4, 4.6, 5.0, 6.3}) {
                const double t = DemoTime::loopTime(elapsed, demo.cycle);
                // The name uses the elapsed time and not the loop time. -3.0 and 0.0 both paint
                // time 0, and named by that they would overwrite each other's picture.
                const QString name = QStringLiteral("%1-%2-%3")
                                         .arg(demo.name, toRaw(design))
                                         .arg(elapsed, 0, 'f', 1);
                SCOPED_TRACE(name.toStdString());
                const QImage image =
                    paintDemo([&](QPainter& p) { demo.paint(p, t, design); }, demo.height, name);
                const QSizeF size = demo.notch(t);
                const double top = design == NotchDesign::island ? 3 : 0;
                // The notch hangs at the middle of the top edge, as wide as its body.
                EXPECT_TRUE(isNotch(image, {200, top + 2}));
                // Probes just inside and just outside the left edge. For a body 120 wide the edge
                // is at x = 140, so x = 146 must be black and x = 128 must not. The 12 points
                // outside also clear the notch's shoulders.
                EXPECT_TRUE(isNotch(image, {200 - size.width() / 2 + 6, top + size.height() / 2}));
                EXPECT_FALSE(
                    isNotch(image, {200 - size.width() / 2 - 12, top + size.height() / 2}));
                // The backdrop fills the stage below the menu bar.
                EXPECT_TRUE(backdrop()(image.pixelColor(20, int(demo.height * 2) - 20)));
            }
        }
    }
}

TEST_F(DemoRender, ScenesShowTheirPicturesWhereTheyBelong) {
    // The calendar's agenda is white text inside the open notch; its countdown at 6.5 s a
    // green Join button at the right of the closed notch.
    const QImage open =
        paintDemo([](QPainter& p) { CalendarDemo::paint(p, 2.4, NotchDesign::notch); },
                  CalendarDemo::height, "calendar-agenda");
    // The rectangles here are in stage points. The open notch is 290 wide, from 55 to 345, so this
    // one, from 73 to 327, lies within it.
    EXPECT_GT(countPixels(open, {73, 20, 254, 75}, brighterThan(180)), 50);
    const QImage join =
        paintDemo([](QPainter& p) { CalendarDemo::paint(p, 6.5, NotchDesign::notch); },
                  CalendarDemo::height, "calendar-join");
    // The closed notch is 210 wide at this time and ends at x = 305, so the button is looked for
    // just left of that edge.
    EXPECT_GT(countPixels(join, {250, 0, 50, 18}, near(SystemColors::green(), 60)), 20);
    // The timer's mark is orange in the middle of the ruler.
    const QImage dial = paintDemo([](QPainter& p) { TimerDemo::paint(p, 2.4, NotchDesign::notch); },
                                  TimerDemo::height, "timer-dial");
    EXPECT_GT(countPixels(dial, {198, 40, 4, 30}, near(SystemColors::orange(), 60)), 10);
    // The shelf's dragged photo and pointer sit over the stage at 0.3 s.
    const QImage drag =
        paintDemo([](QPainter& p) { ShelfDemo::paint(p, 0.3, NotchDesign::island); },
                  ShelfDemo::height, "shelf-drag");
    // The photo is looked for around its starting place at (330, 88), and the pointer from its tip
    // at (334, 92) to the right and down.
    EXPECT_GT(countPixels(drag, {315, 72, 30, 30}, brighterThan(200)), 20);
    EXPECT_GT(countPixels(drag, {334, 92, 6, 10}, black()), 5);
    // The lyric line is white under the bars at the still frame.
    const QImage lyric =
        paintDemo([](QPainter& p) { LyricsDemo::paint(p, 0.8, NotchDesign::notch); },
                  LyricsDemo::height, "lyrics-line");
    EXPECT_GT(countPixels(lyric, {110, 20, 180, 16}, brighterThan(200)), 40);
    // The AirPods' ring is green at the still frame.
    const QImage rings =
        paintDemo([](QPainter& p) { StatusDemo::paint(p, 4.6, NotchDesign::notch); },
                  StatusDemo::height, "status-rings");
    EXPECT_GT(countPixels(rings, {100, 30, 200, 40}, near(SystemColors::green(), 60)), 20);
}

TEST_F(DemoRender, TheLoopRunsOnTheAnimationClockAndHoldsItsStillFrameUnderReduceMotion) {
    // The scene takes ownership of the added item, so the test does not delete it.
    auto* demo = new CalendarDemo(NotchDesign::notch, parts.accessibility, parts.animations);
    scene.addItem(demo);
    EXPECT_DOUBLE_EQ(demo->loopTime(), 0);
    time.advance(1.0);
    // The loop moves in animation frames, so it may differ from the clock by up to one frame of a
    // thirtieth of a second.
    EXPECT_NEAR(demo->loopTime(), 1.0, 1.0 / 30 + 1e-9);
    // Eight seconds are one whole cycle, so the loop time comes out the same as before.
    time.advance(8.0);
    EXPECT_NEAR(demo->loopTime(), 1.0, 1.0 / 30 + 1e-9);
    parts.accessibility.setReduceMotion(true);
    processPostedEvents();
    EXPECT_DOUBLE_EQ(demo->loopTime(), CalendarDemo::stillTime);
    time.advance(2.0);
    EXPECT_DOUBLE_EQ(demo->loopTime(), CalendarDemo::stillTime);
    // Turning it off resumes from the same start.
    parts.accessibility.setReduceMotion(false);
    processPostedEvents();
    time.advance(0.1);
    // The 2 s under reduced motion still count: 1 + 8 + 2 + 0.1 = 11.1 s since the start, which is
    // 3.1 s into the second loop.
    EXPECT_NEAR(demo->loopTime(), std::fmod(11.1, 8), 1.0 / 30 + 1e-9);
    shot("calendar-item", {0, 0, 400, CalendarDemo::height});
}

TEST_F(DemoRender, TheAgentDemoCountsUpFromOneTwentyFour) {
    auto* demo = new AgentDemo(NotchDesign::notch, CodingAgent::codex, parts.accessibility,
                               parts.animations, time.scheduler);
    scene.addItem(demo);
    EXPECT_EQ(demo->shownClock(), "1:24");
    // The clock starts at 84 s and turns over on whole seconds: 0.9 s changes nothing, 1 s gives
    // 1:25, and 36 s in all make 120 s, or 2:00.
    time.advance(0.9);
    EXPECT_EQ(demo->shownClock(), "1:24");
    time.advance(0.1);
    EXPECT_EQ(demo->shownClock(), "1:25");
    time.advance(35);
    EXPECT_EQ(demo->shownClock(), "2:00");
    const QImage image = shot("agent", {0, 0, 400, AgentDemo::height});
    EXPECT_TRUE(isNotch(image, {200, 2}));
    // The clock's digits at the right of the notch, the caption in the middle below.
    EXPECT_GT(countPixels(image, {290, 0, 35, 20}, brighterThan(150)), 10);
    EXPECT_GT(countPixels(image, {140, 20, 120, 20}, brighterThan(90)), 10);
}
