/*
 * Checks what the closed notch shows for a running, paused and cancelled timer in the ring, bar
 * and outline styles. Views are built on a shared timer and a manually advanced clock, then
 * compared through their properties and through pixels of a rendered image. The last test works on
 * the drawing layers alone and covers how they limit fractions and animate between them.
 */
#include "TimerViewFixture.h"

#include "notchkit/NotchShape.h"
#include "timer/TickLayers.h"
#include "timer/TimerColor.h"
#include "timer/TimerCompactView.h"
#include "ui/RollingText.h"

using namespace velmora;

namespace {

class TimerClosedViewTest : public test::TimerViewTest {
protected:
    static constexpr double notchHeight = 32;
    static constexpr double width = 260;

    TimerCompactView* makeCompact(TimerStyle style) {
        auto* view = new TimerCompactView(timer, style, notchHeight, nullptr, time.clock,
                                          time.scheduler, animations);
        view->setWidth(width);
        // The notch's black body behind it, as in the closed notch.
        auto* body = new QGraphicsRectItem(QRectF(0, 0, width, notchHeight + 16), view);
        body->setBrush(Qt::black);
        body->setPen(Qt::NoPen);
        // As a child of the view the body moves with it, and this flag makes it paint behind the
        // view instead of over it.
        body->setFlag(QGraphicsItem::ItemStacksBehindParent);
        scene.addItem(view);
        // Handles events the view has posted to itself, so a test does not read a state from
        // before them.
        test::processPostedEvents();
        view->boundingRect();
        return view;
    }
    // A 10-minute run with `left` of it remaining.
    void runWithLeft(double left) {
        timer.start(10);
        // With 300 s left, the clock first moves 298.5 s and then 1.5 s through the fixture's
        // advance. The value must not exceed 598.5, or the first move would be negative.
        time.advance(600 - left - 1.5);
        advance(1.5);
    }
};

NotchShape closedNotch() {
    NotchShape shape;
    shape.topCornerRadius = 6;
    shape.bottomCornerRadius = 14;
    shape.roundness = 1;
    return shape;
}

} // namespace

TEST_F(TimerClosedViewTest, RingStyleShowsTheFractionAndTheTimeLeft) {
    auto* view = makeCompact(TimerStyle::ring);
    runWithLeft(300);
    EXPECT_NEAR(view->ring().shownFraction(), 0.5, 0.01);
    EXPECT_EQ(view->readoutText(), "5:00");
    EXPECT_EQ(view->readout().text(), "5:00");
    EXPECT_EQ(view->readoutColor(), TimerColor::light());
    render(QRectF(0, 0, width, 48), "ring-running");

    timer.pause();
    advance(3);
    EXPECT_EQ(view->readout().text(), "5:00"); // stands still once paused
    // The 3 s after the pause give the colour time to reach its paused strength.
    EXPECT_NEAR(view->readoutColor().alphaF(), 0.55, 1e-3);
    const double still = view->ring().shownFraction();
    advance(3);
    // Another 3 s must not move the arc at all, so this is an exact comparison.
    EXPECT_EQ(view->ring().shownFraction(), still);
    EXPECT_EQ(view->readout().text(), "5:00");
    render(QRectF(0, 0, width, 48), "ring-paused");
}

TEST_F(TimerClosedViewTest, RingAndBarProgressAt25And75Percent) {
    for (double share : {0.25, 0.75}) {
        // Deletes the two views of the previous pass, so each share is drawn by new ones.
        scene.clear();
        timer.cancel();
        auto* ringView = makeCompact(TimerStyle::ring);
        auto* barView = makeCompact(TimerStyle::bar);
        // Moves the bar view below the ring view so that one image holds both.
        barView->setPos(0, 60);
        runWithLeft(600 * share);
        const QImage image =
            render(QRectF(0, 0, width, 110), QStringLiteral("progress-%1").arg(int(share * 100)));
        // Ring: 17 pt wide in its 22 pt slot; the arc runs clockwise from twelve o'clock.
        const QPointF centre = ringView->ring().mapToScene(QPointF(8.5, 8.5));
        // Half of the 17 pt width less the 2.5 pt line gives 7.25, the middle of the stroke.
        const double r = (17 - 2.5) / 2;
        auto onRing = [&](double turn) {
            const double a = turn * 2 * M_PI;
            // With y pointing down, a turn of 0 is at the top and 0.25 is at three o'clock.
            return test::pixel(image, centre + QPointF(std::sin(a) * r, -std::cos(a) * r));
        };
        // At a share of 0.25 the probes lie at 0.15 and 0.35 of a turn, clear of the arc's end.
        EXPECT_TRUE(test::isOrange(onRing(share - 0.1))) << share;
        EXPECT_FALSE(test::isOrange(onRing(share + 0.1))) << share;
        // Bar: 4 pt tall, inset 24 pt, under the 32 pt row; lit up to the share.
        const double barLength = width - 48;
        // 60 + 32 + 2 = 94, the middle of the 4 pt bar in the lower view.
        const double y = 60 + notchHeight + 2;
        // The bar is 260 - 48 = 212 pt long. At a share of 0.25 the probes are at x = 60 and x =
        // 94, on either side of its end at 77.
        EXPECT_TRUE(test::isOrange(test::pixel(image, {24 + barLength * (share - 0.08), y})))
            << share;
        EXPECT_FALSE(test::isOrange(test::pixel(image, {24 + barLength * (share + 0.08), y})))
            << share;
        EXPECT_EQ(barView->boundingRect().height(), notchHeight + 16);
    }
}

TEST_F(TimerClosedViewTest, GlyphStylesAndTheOutline) {
    auto* bar = makeCompact(TimerStyle::bar);
    auto* outlineStyle = makeCompact(TimerStyle::outline);
    outlineStyle->setPos(0, 60);
    auto* outline = new TimerOutline(timer, nullptr, time.clock, time.scheduler, animations);
    scene.addItem(outline);
    // The same offset as the outline-style view, so the line runs around that view's row.
    outline->setPos(0, 60);
    outline->setShape(closedNotch(), QSizeF(width, notchHeight));
    runWithLeft(300);
    EXPECT_EQ(bar->glyphName(), "timer");
    EXPECT_EQ(outlineStyle->boundingRect().height(), notchHeight);
    EXPECT_FALSE(outlineStyle->bar()->isVisible());
    // Mouse presses go to the items underneath, since the outline takes none.
    EXPECT_EQ(outline->acceptedMouseButtons(), Qt::NoButton);
    // The lit part shrinks from both ends towards the middle, so half the time left covers 0.25 to
    // 0.75.
    const auto [from, to] = outline->layer().shownRange();
    EXPECT_NEAR(from, 0.25, 0.01);
    EXPECT_NEAR(to, 0.75, 0.01);
    QImage image = render(QRectF(0, 0, width, 110), "glyph-styles-running");
    // The lit line runs along the bottom edge, not up the sides at half the time left.
    EXPECT_TRUE(test::isOrange(test::pixel(image, {width / 2, 60 + notchHeight - 1.5})));
    EXPECT_FALSE(test::isOrange(test::pixel(image, {2, 60 + 3})));

    timer.pause();
    advance(0.1);
    // "timer" is replaced by "pause.fill" with the replace effect, not cut.
    EXPECT_EQ(bar->glyph().name(), "pause.fill");
    // 0.1 s after the pause the new name is already set while the effect is still under way.
    EXPECT_TRUE(bar->glyph().isReplacing());
    EXPECT_GT(bar->glyph().progress(), 0);
    render(QRectF(0, 0, width, 110), "glyph-replacing");
    advance(1.4);
    // 1.5 s after the pause the replacement is complete.
    EXPECT_FALSE(bar->glyph().isReplacing());
    EXPECT_EQ(bar->glyphName(), "pause.fill");
    EXPECT_EQ(outline->layer().opacity(), 0.5);
    render(QRectF(0, 0, width, 110), "glyph-styles-paused");

    timer.cancel();
    advance(1.5);
    EXPECT_EQ(bar->readoutText(), "0:00");
    EXPECT_EQ(bar->fraction(), 0);
}

TEST(TickLayers, FractionsAreClampedAndStepOverOneSecond) {
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler);
    // Declared after the clock, so it is destroyed first and deletes the ring while the clock
    // still exists.
    QGraphicsScene scene;
    auto* ring = new TimerRing(nullptr, clock);
    ring->update(1.2, 2.5);
    EXPECT_EQ(ring->shownFraction(), 1); // the first value, and off screen: at once
    scene.addItem(ring);
    ring->update(-0.5, 2.5);
    // The target is limited to 0, but on screen the arc does not move until time passes.
    EXPECT_EQ(ring->shownFraction(), 1);
    scheduler.advance(0.5);
    // Halfway through a one-second step from 1 to 0.
    EXPECT_NEAR(ring->shownFraction(), 0.5, 0.02);
    ring->update(1, 2.5); // a new step starts from what is on screen
    scheduler.advance(0.5);
    // The new step runs from 0.5 to 1, so its midpoint is 0.75.
    EXPECT_NEAR(ring->shownFraction(), 0.75, 0.02);
    ring->update(1, 3); // same fraction: no new step; the width still changes
    EXPECT_EQ(ring->lineWidth(), 3);
    scheduler.advance(0.6);
    // The running step had 0.5 s to go. Had the last update begun a new one, the arc would not
    // have arrived after 0.6 s.
    EXPECT_EQ(ring->shownFraction(), 1);

    TimerBarFill bar(nullptr, clock);
    bar.setSize({100, 4});
    EXPECT_EQ(bar.fillWidth(), 100); // full before its first update
    bar.update(0);
    // The fill does not get narrower than the bar's height of 4. The bar is in no scene, so the
    // update applies at once.
    EXPECT_EQ(bar.fillWidth(), 4); // an empty bar is a dot

    EXPECT_EQ(TimerOutlineLayer::litRange(1), std::make_pair(0.0, 1.0));
    EXPECT_EQ(TimerOutlineLayer::litRange(0.5), std::make_pair(0.25, 0.75));
    // The range is 0.5 minus and plus half the fraction, so with nothing left it is empty at the
    // midpoint.
    EXPECT_EQ(TimerOutlineLayer::litRange(0), std::make_pair(0.5, 0.5));
}
