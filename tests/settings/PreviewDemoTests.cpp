/*
 * Checks the animated pictures in the settings tiles in two ways. Plain tests feed tables of
 * inputs to the static functions that turn a time, a placement or a progress value into heights,
 * opacities and texts. Fixture tests put an item in a scene, move time forward with settle and
 * play, and compare its state just before and just after each planned change. Those steps add up,
 * so a changed wait shifts every later check in the same test. Settings and Reduce Motion are
 * switched midway to see what a running demonstration picks up and what it leaves alone.
 */
#include "PreviewFixture.h"

#include "settings/previews/FullScreenChoices.h"
#include "settings/previews/HUDPlacementChoices.h"
#include "settings/previews/HoverPreview.h"
#include "settings/previews/TimerStyleChoices.h"

#include <QTimeZone>

using namespace velmora;
using velmora::test::PreviewTest;

// MARK: Timer style

TEST(TimerStyleChoices, FractionAndCountdownText) {
    // The countdown is a function of the date itself, in 8 s rounds counted from this instant, not
    // from when a tile appeared.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    struct Case {
        double seconds, fraction;
    };
    // The remainder within 8 s is what counts: 800002 s leaves 2, so 1 - 2/8 = 0.75, and exactly 8
    // s is full again. Before the reference the remainder keeps its sign, so -2 s gives 1 + 2/8 =
    // 1.25 rather than wrapping to 0.25.
    for (const Case& c : {Case{0, 1}, Case{4, 0.5}, Case{8, 1}, Case{7.9, 1 - 7.9 / 8},
                          Case{-2, 1.25}, Case{800002, 0.75}}) {
        const QDateTime date = reference.addMSecs(qint64(c.seconds * 1000));
        EXPECT_NEAR(TimerStyleChoices::fractionAt(date), c.fraction, 1e-9) << c.seconds;
    }
    struct Text {
        double fraction;
        const char* text;
    };
    // The fraction is of five minutes, and seconds round up: 0.6 of 300 s is 3:00, while 0.001 is
    // 0.3 s and still reads 0:01. Only a true zero shows 0:00.
    for (const Text& t : {Text{1, "5:00"}, Text{0.6, "3:00"}, Text{0, "0:00"}, Text{0.001, "0:01"},
                          Text{1 - 7.999 / 8, "0:01"}, Text{0.5, "2:30"}})
        EXPECT_EQ(TimerStylePreview::timeText(t.fraction), t.text) << t.fraction;

    EXPECT_DOUBLE_EQ(TimerStylePreview::notchHeight(TimerStyle::bar), 19);
    EXPECT_DOUBLE_EQ(TimerStylePreview::notchHeight(TimerStyle::ring), 12);
    EXPECT_DOUBLE_EQ(TimerStylePreview::notchHeight(TimerStyle::outline), 12);
    EXPECT_EQ(TimerStylePreview::outlineFor(TimerStyle::outline, 0.6), 0.6);
    // Only the outline style hands the fraction to the notch's edge; the ring style must give no
    // value at all, which differs from an outline of 0.
    EXPECT_EQ(TimerStylePreview::outlineFor(TimerStyle::ring, 0.6), std::nullopt);
    // 45.6 is 0.6 of a 76 wide track.
    EXPECT_NEAR(TimerStylePreview::barFillWidth(0.6), 45.6, 1e-9);
}

TEST_F(PreviewTest, TimerTilesCountDownFromTheClockAtMostThirtyTimesASecond) {
    // Set before the tiles are made, because the fraction comes from the clock's date: standing on
    // the reference makes the first reading exactly 1 and 5:00.
    time.clock.set(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
    auto* choices = show(new TimerStyleChoices(settings, nullptr, env), QSizeF(600, 140));
    choices->setSize(QSizeF(600, *choices->heightForWidth(600)));
    EXPECT_DOUBLE_EQ(choices->fraction(), 1);
    EXPECT_EQ(choices->preview(TimerStyle::ring)->time(), "5:00");

    const quint64 before = choices->frames();
    play(2.0, 0.01);
    // Two seconds at thirty frames a second are 60 redraws, with one more allowed for the frame at
    // the edge. The lower bound catches a countdown that stutters or has stopped, which the upper
    // one alone would let pass.
    EXPECT_LE(choices->frames() - before, 61u);
    EXPECT_GE(choices->frames() - before, 55u);
    EXPECT_NEAR(choices->fraction(), 0.75, 0.01);
    const QString shown = TimerStylePreview::timeText(choices->fraction());
    // At 2 s the fraction is 0.75, or 225 s, which reads 3:45. If the last frame fell slightly
    // earlier, a little more than 225 s remains and rounding up gives 3:46.
    EXPECT_TRUE(shown == "3:45" || shown == "3:46") << shown.toStdString();
    for (TimerStyle style : {TimerStyle::ring, TimerStyle::outline, TimerStyle::bar})
        EXPECT_EQ(choices->preview(style)->time(), shown);
    EXPECT_EQ(choices->preview(TimerStyle::outline)->notch().outline(), choices->fraction());
    EXPECT_EQ(choices->preview(TimerStyle::bar)->notch().bodySize().height(), 19);
    render(*choices, "running");

    // A design change redraws all three without restarting the countdown.
    settings.setNotchDesign(NotchDesign::notch);
    settle(0.5);
    for (TimerStyle style : {TimerStyle::ring, TimerStyle::outline, TimerStyle::bar})
        EXPECT_EQ(choices->preview(style)->notch().design(), NotchDesign::notch);
    // The 2 s played and the 0.5 s settled after the design change both count, so the countdown
    // stands at 2.5 s of 8, about 0.69. A restart would put it near 0.94.
    EXPECT_NEAR(choices->fraction(), 1 - 2.5 / 8, 0.01);
    render(*choices, "notch-design");

    // Off screen, no frames at all.
    choices->setVisible(false);
    // Lets the hiding take effect before the frame count is taken, so that a last redraw is not
    // mistaken for one made while hidden.
    settle();
    const quint64 hidden = choices->frames();
    play(1.0, 0.05);
    EXPECT_EQ(choices->frames(), hidden);
    EXPECT_FALSE(choices->isPlaying());

    // Reduce Motion: everything stands at 0.6 and nothing redraws.
    choices->setVisible(true);
    accessibility.setReduceMotion(true);
    settle();
    EXPECT_DOUBLE_EQ(choices->fraction(), 0.6);
    const quint64 reduced = choices->frames();
    play(1.0, 0.05);
    EXPECT_EQ(choices->frames(), reduced);
    EXPECT_EQ(choices->preview(TimerStyle::bar)->time(), "3:00");
    EXPECT_EQ(choices->preview(TimerStyle::outline)->notch().outline(), 0.6);
    render(*choices, "reduce-motion");
}

// MARK: HUD placement

TEST(HUDPlacementChoices, LookOfEachPlacement) {
    struct Case {
        HUDPlacement placement;
        double shown, height, rowOpacity, presence;
        bool drop;
    };
    // For the notch placement, height runs from 12 to 22 with the shown amount, so 0.5 gives 17,
    // and the level row fades in with it. For an edge the notch stays at 12 and the presence of
    // the drop follows instead; the drop exists even at 0, when it is merely not present.
    for (const Case& c : {Case{HUDPlacement::notch, 1, 22, 1, 0, false},
                          Case{HUDPlacement::notch, 0, 12, 0, 0, false},
                          Case{HUDPlacement::leftEdge, 1, 12, 0, 1, true},
                          Case{HUDPlacement::rightEdge, 0, 12, 0, 0, true},
                          Case{HUDPlacement::notch, 0.5, 17, 0.5, 0, false}}) {
        const auto look = HUDPlacementPreview::look(c.placement, c.shown);
        EXPECT_DOUBLE_EQ(look.notchHeight, c.height);
        EXPECT_DOUBLE_EQ(look.rowOpacity, c.rowOpacity);
        EXPECT_DOUBLE_EQ(look.presence, c.presence);
        EXPECT_EQ(look.hasEdgeDrop, c.drop);
    }
}

TEST_F(PreviewTest, HUDPlacementDemonstrationStepsOnTheClock) {
    auto* choices = show(new HUDPlacementChoices(settings, nullptr, env), QSizeF(600, 140));
    choices->setSize(QSizeF(600, *choices->heightForWidth(600)));
    render(*choices, "hidden");

    // Time after the start, shown, level; each checked just before or after a change.
    struct Step {
        double at;
        bool shown;
        double level;
    };
    // The level appears at 0.8 and rises every 0.32 s, at 1.12, 1.44 and 1.76. It hides at 2.86,
    // and falls back to 0.4 only at 3.36, half a second after hiding, so the drop is not seen. The
    // next round shows at 4.16, a period of 3.36 s.
    const Step steps[] = {
        {0.79, false, 0.4}, {0.81, true, 0.4},  {1.13, true, 0.5},   {1.45, true, 0.62},
        {1.77, true, 0.75}, {2.85, true, 0.75}, {2.87, false, 0.75}, {3.35, false, 0.75},
        {3.37, false, 0.4}, {4.15, false, 0.4}, {4.17, true, 0.4},   {4.49, true, 0.5},
    };
    double now = 0;
    for (const Step& s : steps) {
        // The table holds times since the start while settle takes a duration, so only the
        // difference from the previous row is passed.
        settle(s.at - now);
        now = s.at;
        EXPECT_EQ(choices->isShown(), s.shown) << s.at;
        EXPECT_DOUBLE_EQ(choices->level(), s.level) << s.at;
    }
    // Choosing another tile while the level shows neither restarts nor interrupts it.
    play(0.6); // 5.09: shown, heading to 0.75
    settings.setHudPlacement(HUDPlacement::rightEdge);
    play(0.5); // 5.59
    EXPECT_TRUE(choices->isShown());
    EXPECT_DOUBLE_EQ(choices->level(), 0.75);
    render(*choices, "shown-right-edge");
    // The drop and the notch are animated towards their targets, hence the tolerances here, while
    // the shown flag and the level above switch at once and are compared exactly.
    EXPECT_NEAR(choices->preview(HUDPlacement::rightEdge)->edgeDrop()->presence(), 1, 0.05);
    EXPECT_NEAR(choices->preview(HUDPlacement::notch)->notch().bodySize().height(), 22, 0.5);
    settle(0.65); // 6.24: hidden at 6.22 as planned
    EXPECT_FALSE(choices->isShown());

    // Reduce Motion: the fixed picture, present at 0.6, and the task stops.
    accessibility.setReduceMotion(true);
    settle();
    EXPECT_FALSE(choices->isPlaying());
    const HUDPlacementPreview& notch = *choices->preview(HUDPlacement::notch);
    // The fixed picture differs by placement: the notch tile shows the level inside a grown notch,
    // and the edge tile shows it in the drop, with its notch small and its row invisible.
    EXPECT_DOUBLE_EQ(notch.notch().bodySize().height(), 22);
    EXPECT_DOUBLE_EQ(notch.levelRow().opacity(), 1);
    EXPECT_DOUBLE_EQ(notch.levelRow().level(), 0.6);
    EXPECT_DOUBLE_EQ(choices->preview(HUDPlacement::leftEdge)->edgeDrop()->presence(), 1);
    EXPECT_DOUBLE_EQ(choices->preview(HUDPlacement::leftEdge)->notch().bodySize().height(), 12);
    EXPECT_DOUBLE_EQ(choices->preview(HUDPlacement::leftEdge)->levelRow().opacity(), 0);
    render(*choices, "reduce-motion");
}

TEST_F(PreviewTest, HUDPlacementPlaysOnlyOnScreenAndAFreshPickerStartsHidden) {
    auto* choices = new HUDPlacementChoices(settings, nullptr, env);
    settle(2.0);
    EXPECT_FALSE(choices->isPlaying()); // not in a scene yet
    scene.addItem(choices);
    settle();
    EXPECT_TRUE(choices->isPlaying());
    settle(0.8);
    EXPECT_TRUE(choices->isShown());
    // removeItem hands ownership back to the caller, so the item must be deleted by hand below;
    // the scene no longer does it.
    scene.removeItem(choices);
    settle();
    EXPECT_FALSE(choices->isPlaying());
    delete choices;

    auto* fresh = show(new HUDPlacementChoices(settings, nullptr, env), QSizeF(600, 140));
    EXPECT_FALSE(fresh->isShown());
    EXPECT_DOUBLE_EQ(fresh->level(), 0.4);
}

// MARK: Full screen

TEST(FullScreenChoices, LookOfEachBehaviourAndTheLyricWidths) {
    struct Case {
        FullScreenBehavior behavior;
        double volume, height, notchOpacity, song, level, lyric;
    };
    // The volume overrides each behaviour: at 1 all three notches are 22 high and opaque, even the
    // hidden one, and the lyric of the show behaviour gives way. The hidden one still brings no
    // song with it.
    for (const Case& c : {Case{FullScreenBehavior::menuBar, 0, 12, 1, 1, 0, 0},
                          Case{FullScreenBehavior::show, 0, 20, 1, 1, 0, 1},
                          Case{FullScreenBehavior::hide, 0, 12, 0, 0, 0, 0},
                          Case{FullScreenBehavior::menuBar, 1, 22, 1, 1, 1, 0},
                          Case{FullScreenBehavior::show, 1, 22, 1, 1, 1, 0},
                          Case{FullScreenBehavior::hide, 1, 22, 1, 0, 1, 0}}) {
        const auto look = FullScreenPreview::look(c.behavior, c.volume);
        EXPECT_DOUBLE_EQ(look.notchHeight, c.height);
        EXPECT_DOUBLE_EQ(look.notchOpacity, c.notchOpacity);
        EXPECT_DOUBLE_EQ(look.songOpacity, c.song);
        EXPECT_DOUBLE_EQ(look.levelOpacity, c.level);
        EXPECT_DOUBLE_EQ(look.lyricOpacity, c.lyric);
    }
    const double widths[] = {62, 46, 70, 54, 62, 46};
    for (int line = 0; line < 6; ++line)
        EXPECT_DOUBLE_EQ(FullScreenPreview::lyricWidth(line), widths[line]);
}

TEST_F(PreviewTest, FullScreenDemonstrationMovesTheLyricAndShowsTheVolume) {
    auto* choices = show(new FullScreenChoices(settings, nullptr, env), QSizeF(600, 140));
    choices->setSize(QSizeF(600, *choices->heightForWidth(600)));
    render(*choices, "start");
    struct Step {
        double at;
        qint64 line;
        bool volume;
    };
    // One round lasts 4.8 s: the lyric moves on at 1.6, the volume shows from 3.0 to 4.4, and the
    // lyric moves again at 4.8. The second round repeats this at 6.4 and 7.8, while the line
    // number keeps counting up instead of returning to 0.
    const Step steps[] = {{1.59, 0, false}, {1.61, 1, false}, {1.76, 1, false}, {2.99, 1, false},
                          {3.01, 1, true},  {4.41, 1, false}, {4.79, 1, false},
                          {4.81, 2, false}, {6.41, 3, false}, {7.81, 3, true}};
    double now = 0;
    for (const Step& s : steps) {
        settle(s.at - now);
        now = s.at;
        EXPECT_EQ(choices->line(), s.line) << s.at;
        EXPECT_EQ(choices->showsVolume(), s.volume) << s.at;
        // The exact comparison holds because the value is a copy of the same literal in the table,
        // not a computed sum.
        if (s.at == 1.76) render(*choices, "lyric-pushing"); // halfway through the push
    }
    play(0.5); // 8.31
    render(*choices, "volume");
    EXPECT_NEAR(choices->preview(FullScreenBehavior::hide)->notch().opacity(), 1, 0.05);
    EXPECT_NEAR(choices->preview(FullScreenBehavior::show)->notch().bodySize().height(), 22, 0.5);

    // Choosing a tile neither restarts nor interrupts it; Reduce Motion stops it as is.
    settings.setFullScreenBehavior(FullScreenBehavior::hide);
    settle(0.88); // 9.19: the volume goes at 9.2, as planned
    EXPECT_TRUE(choices->showsVolume());
    settle(0.02);
    EXPECT_FALSE(choices->showsVolume());
    accessibility.setReduceMotion(true);
    // Long enough to pass 9.6, when the next lyric line would have been due, so a line still at 3
    // proves the demonstration stopped.
    settle(5);
    EXPECT_EQ(choices->line(), 3);
    EXPECT_FALSE(choices->isPlaying());
}

// With Reduce Motion on before the item is made, the 10 s cover two full rounds that must not
// happen, and each tile keeps its look without the volume.
TEST_F(PreviewTest, FullScreenUnderReduceMotionFromTheStartStandsStill) {
    accessibility.setReduceMotion(true);
    auto* choices = show(new FullScreenChoices(settings, nullptr, env), QSizeF(600, 140));
    choices->setSize(QSizeF(600, *choices->heightForWidth(600)));
    settle(10);
    EXPECT_EQ(choices->line(), 0);
    const QImage image = render(*choices, "reduce-motion");
    EXPECT_DOUBLE_EQ(choices->preview(FullScreenBehavior::menuBar)->notch().bodySize().height(),
                     12);
    EXPECT_DOUBLE_EQ(choices->preview(FullScreenBehavior::show)->notch().bodySize().height(), 20);
    EXPECT_DOUBLE_EQ(choices->preview(FullScreenBehavior::hide)->notch().opacity(), 0);
}

// MARK: Hover preview

TEST_F(PreviewTest, HoverPreviewPlaysItsScriptWithTheLiveDelays) {
    // The script with these delays: the pointer moves at 0.6, the ring starts 0.75 s later at
    // 1.35, and the notch opens after the hover delay at 1.85. The pointer leaves 1.6 s after
    // that, is back at rest 0.25 s later, and the close delay of 0.3 s ends at 4.0.
    settings.setOpenOnHover(true);
    settings.setHoverDelay(0.5);
    settings.setCloseDelay(0.3);
    auto* hover = show(new HoverPreview(settings, nullptr, env), QSizeF(360, 130));
    EXPECT_EQ(hover->pointer(), HoverPreview::restPoint);
    render(*hover, "rest");

    settle(0.59);
    EXPECT_EQ(hover->pointer(), HoverPreview::restPoint);
    settle(0.02); // 0.61
    EXPECT_EQ(hover->pointer(), HoverPreview::notchPoint);
    settle(0.75); // 1.36: the ring began at 1.35
    EXPECT_TRUE(hover->isWaiting());
    EXPECT_FALSE(hover->isOpen());
    // A new delay now leaves the running wait alone.
    settings.setHoverDelay(2.0);
    play(0.24); // 1.6
    // The waited amount is a share of the delay, not seconds: 0.25 s of the 0.5 s wait have
    // passed.
    EXPECT_NEAR(hover->presentedWaited(), 0.5, 0.05);
    render(*hover, "waiting");
    play(0.24); // 1.84
    EXPECT_TRUE(hover->isWaiting());
    settle(0.02); // 1.86: opened at 1.85
    EXPECT_FALSE(hover->isWaiting());
    EXPECT_TRUE(hover->isOpen());
    play(0.8); // 2.66
    render(*hover, "open");
    settle(0.8); // 3.46: leaving since 3.45
    EXPECT_EQ(hover->pointer(), HoverPreview::leavingPoint);
    settle(0.25); // 3.71: back to rest since 3.7, the close delay runs
    EXPECT_EQ(hover->pointer(), HoverPreview::restPoint);
    EXPECT_TRUE(hover->isOpen());
    settle(0.3); // 4.01: closed at 4.0
    EXPECT_FALSE(hover->isOpen());
    settle(1.98); // 5.99
    EXPECT_EQ(hover->pointer(), HoverPreview::restPoint);
    settle(0.02); // 6.01: the next pass
    EXPECT_EQ(hover->pointer(), HoverPreview::notchPoint);
    // The delay is read when a wait begins, so this pass uses the new one: the ring starts at 6.75
    // and the notch opens at 8.75.
    settle(0.75 + 1.9); // 8.66: still waiting out the new 2 s delay
    EXPECT_TRUE(hover->isWaiting());
    settle(0.1); // 8.76: opened at 8.75
    EXPECT_TRUE(hover->isOpen());
}

TEST_F(PreviewTest, HoverPreviewClicksWhenOpeningOnHoverIsOff) {
    settings.setOpenOnHover(false);
    settings.setCloseDelay(0);
    auto* hover = show(new HoverPreview(settings, nullptr, env), QSizeF(360, 130));
    bool ringShown = false;
    bool clicked = false;
    // The ring and the click are passing states, so they are sampled every 0.01 s and remembered;
    // one look at the end would miss them.
    for (int i = 0; i < 200; ++i) { // 2 s
        settle(0.01);
        ringShown |= hover->isWaiting();
        clicked |= hover->isClicking();
    }
    EXPECT_FALSE(ringShown);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(hover->isOpen()); // opened at 0.6 + 0.75 + 0.4 + 0.12 = 1.87
}

TEST_F(PreviewTest, HoverPreviewWithAZeroDelayAndUnderReduceMotion) {
    settings.setHoverDelay(0);
    settings.setNotchDesign(NotchDesign::notch);
    auto* hover = show(new HoverPreview(settings, nullptr, env), QSizeF(360, 130));
    // Exactly 0.6 + 0.75, the moment the ring would start; with no delay the opening falls on the
    // same instant.
    settle(1.35);
    // The ring showed and went in the same instant; the notch opens at once.
    EXPECT_FALSE(hover->isWaiting());
    EXPECT_TRUE(hover->isOpen());

    // The design switches at once.
    settings.setNotchDesign(NotchDesign::island);
    settle();
    EXPECT_EQ(hover->designPreview().design(), NotchDesign::island);

    // Reduce Motion: whatever state there is stays still.
    accessibility.setReduceMotion(true);
    settle();
    // In 10 s a running script would have sent the pointer away and closed the notch, so both
    // staying put shows that it is halted rather than slow.
    settle(10);
    EXPECT_TRUE(hover->isOpen());
    EXPECT_EQ(hover->pointer(), HoverPreview::notchPoint);
    EXPECT_FALSE(hover->isPlaying());
    // Turned off again: a new pass begins 0.6 s later from here.
    accessibility.setReduceMotion(false);
    settle();
    EXPECT_TRUE(hover->isPlaying());
}

TEST_F(PreviewTest, HoverPreviewClipsThePointerToItsBounds) {
    // A small preview: the pointer at rest (130, 110 from the top centre) lies outside it
    // and nothing of it is drawn over the neighbours.
    auto* hover = show(new HoverPreview(settings, nullptr, env), QSizeF(200, 100));
    // No time passes beyond this, so the pointer is still at rest: 130 right of the centre at 100
    // and 110 down is (230, 110), outside the 200 by 100 item but inside the 300 by 160 picture.
    settle();
    const QImage image = snapshot(scene, QRectF(0, 0, 300, 160), scale, Qt::white);
    savePng(image, velmora::test::snapshotPath("small"));
    // Counts the pixels beyond the item that are not pure white, the background of the snapshot.
    // The item's bounds are multiplied by the scale because the loops run over image pixels.
    const auto outside = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((x >= 200 * scale || y >= 100 * scale) &&
                    image.pixelColor(x, y) != QColor(Qt::white))
                    ++count;
        return count;
    };
    EXPECT_EQ(outside(image), 0);
    // Without the clip the arrow would be there.
    hover->setFlag(QGraphicsItem::ItemClipsChildrenToShape, false);
    hover->update();
    const QImage unclipped = snapshot(scene, QRectF(0, 0, 300, 160), scale, Qt::white);
    // This guards the zero above: it shows that the pointer really would be drawn in the counted
    // area, so the first result comes from the clip and not from an arrow that was missing.
    EXPECT_GT(outside(unclipped), 20);
}
