#include "ActivityViewFixture.h"
#include "support/AccessibleTree.h"

#include "notchkit/GreetingView.h"
#include "notchkit/NotchShape.h"

using namespace velmora;

namespace {
using GreetingTest = test::ActivityViewTest;
} // namespace

TEST(HelloShape, FitsTheWordUniformlyAndCentresIt) {
    // Wide: limited by the height, centred horizontally.
    const QRectF wide = HelloShape::path(QRectF(0, 0, 608, 64)).boundingRect();
    EXPECT_NEAR(wide.center().x(), 304, 8);
    EXPECT_GE(wide.left(), 228 - 0.01); // the 152-wide box starts at 304 - 76
    EXPECT_LE(wide.right(), 380 + 0.01);
    // Tall: limited by the width, centred vertically; the start point maps exactly.
    const QPainterPath tall = HelloShape::path(QRectF(0, 0, 152, 640));
    EXPECT_EQ(tall.elementAt(0), QPointF(2, 52 + 288));
    EXPECT_EQ(tall.elementCount(), 1 + 23 * 3);
    EXPECT_EQ(tall.currentPosition(), QPointF(150, 35 + 288));
    // Empty: every point on the centre.
    const QPainterPath empty = HelloShape::path(QRectF(10, 20, 0, 0));
    for (int i = 0; i < empty.elementCount(); ++i)
        EXPECT_EQ(QPointF(empty.elementAt(i)), QPointF(10, 20));
}

TEST_F(GreetingTest, WritesTheWordThenShowsTheName) {
    auto* greeting = new GreetingView("Ada", env);
    scene.addItem(greeting);
    settle(0.3);
    EXPECT_EQ(greeting->written(), 0);
    const QImage blank = render(greeting->sceneBoundingRect(), "0-start");
    EXPECT_EQ(ink(blank, greeting->sceneBoundingRect()), 0); // nothing during the first 0.35 s
    settle(1.0);
    EXPECT_GT(greeting->written(), 0.2);
    EXPECT_LT(greeting->written(), 0.8);
    render(greeting->sceneBoundingRect(), "1-writing");
    settle(0.7); // 2.0 s: the name has not begun
    EXPECT_LT(greeting->written(), 1);
    EXPECT_EQ(greeting->nameShown(), 0);
    settle(0.26); // 2.26 s: written, the name coming in
    EXPECT_NEAR(greeting->written(), 1, 1e-3);
    EXPECT_GT(greeting->nameShown(), 0);
    EXPECT_LT(greeting->nameShown(), 1);
    settle(0.32); // 2.58 s
    EXPECT_EQ(greeting->nameShown(), 1);
    const QImage done = render(greeting->sceneBoundingRect(), "2-done");
    EXPECT_GT(ink(done, {0, 0, GreetingView::width, GreetingView::strokeHeight}), 200);
    EXPECT_GT(ink(done, {0, GreetingView::strokeHeight + 4, GreetingView::width, 20}), 20);
    EXPECT_EQ(greeting->accessibilityLabel(), "Hello, Ada");
    EXPECT_EQ(test::accessibleLineOf(greeting), "StaticText 'Hello, Ada'");
}

TEST_F(GreetingTest, CaptionFallsBackToTheProductAndLongNamesShrinkThenTruncate) {
    GreetingView empty("", env);
    EXPECT_EQ(empty.caption(), "Velmora");
    EXPECT_EQ(empty.accessibilityLabel(), "Hello. Velmora");

    // A name a little too wide shrinks and stays whole.
    QString name;
    const TextStyle nameStyle{13, QFont::DemiBold};
    while (nameStyle.width(name) < GreetingView::width * 1.2)
        name += 'W';
    GreetingView slightlyLong(name, env);
    EXPECT_LT(slightlyLong.captionScale(), 1);
    EXPECT_GT(slightlyLong.captionScale(), 0.7);
    EXPECT_EQ(slightlyLong.shownCaption(), name);

    GreetingView veryLong(QString(80, 'W'), env);
    EXPECT_DOUBLE_EQ(veryLong.captionScale(), 0.7);
    EXPECT_TRUE(veryLong.shownCaption().endsWith(QChar(0x2026)));
    TextStyle shrunk = veryLong.captionStyle();
    shrunk.size *= 0.7;
    EXPECT_LE(shrunk.width(veryLong.shownCaption()), GreetingView::width);
}

TEST_F(GreetingTest, ReduceMotionShowsTheWholeWordFadingIn) {
    accessibility.setReduceMotion(true);
    auto* greeting = new GreetingView("", env);
    scene.addItem(greeting);
    EXPECT_EQ(greeting->written(), 1);
    settle(0.2);
    EXPECT_GT(greeting->opacityNow(), 0);
    EXPECT_LT(greeting->opacityNow(), 1);
    settle(0.25);
    EXPECT_EQ(greeting->opacityNow(), 1);
    render(greeting->sceneBoundingRect(), "reduced");
}

TEST_F(GreetingTest, GlowTurnsOncePerPeriodAndRestartsAtZero) {
    const QRectF body(40, 0, 300, 160);
    const NotchShape shape{6, 20, 0, 0, 2.0 / 3, false, 0};
    auto* glow = new RainbowGlow([&] { return shape.path(body); }, env);
    scene.addItem(glow);
    glow->setOn(true);
    settle(1.3);
    EXPECT_NEAR(glow->angle(), 180, 1);
    settle(0.8);
    const QImage lit = render(QRectF(0, -20, 380, 220), "glow");
    // Colour on the outline's sides and nothing deep inside the body.
    EXPECT_GT(ink(lit, QRectF(36, 50, 8, 30)), 50);
    EXPECT_EQ(ink(lit, QRectF(170, 60, 40, 30)), 0);

    glow->setOn(false);
    const double stopped = glow->angle();
    settle(0.2);
    EXPECT_EQ(glow->angle(), stopped); // no turning while it fades out
    EXPECT_GT(glow->opacityNow(), 0);
    settle(0.2);
    EXPECT_EQ(glow->opacityNow(), 0);
    EXPECT_FALSE(animations.isRunning()); // an idle glow asks for no frames

    glow->setOn(true);
    EXPECT_EQ(glow->angle(), 0);
    accessibility.setReduceMotion(true);
    settle(1);
    EXPECT_EQ(glow->angle(), 0);
    render(QRectF(0, -20, 380, 220), "reduced");

    accessibility.setReduceMotion(false);
    render(QRectF(0, -20, 380, 220), "motion-again");
    const double resumed = glow->angle();
    settle(0.5);
    EXPECT_NE(glow->angle(), resumed);
}

TEST_F(GreetingTest, IdleGlowIsHiddenAndDoesNotFollowTheOutline) {
    // The notch's glow follows its outline on every frame of an open or close; once it
    // has faded out it must neither lay out nor repaint its wide bounds for that.
    Observable<double> width{300};
    const NotchShape shape{6, 20, 0, 0, 2.0 / 3, false, 0};
    auto* glow = new RainbowGlow([&] { return shape.path(QRectF(40, 0, width.get(), 160)); }, env);
    scene.addItem(glow);
    settle();
    EXPECT_FALSE(glow->isVisible()); // never on yet

    glow->setOn(true);
    EXPECT_TRUE(glow->isVisible());
    settle(1);
    const quint64 layouts = glow->layoutCount();
    width.set(320);
    settle();
    EXPECT_GT(glow->layoutCount(), layouts); // a shown glow follows the outline

    glow->setOn(false);
    settle(0.2);
    EXPECT_TRUE(glow->isVisible()); // still fading out
    settle(0.3);
    EXPECT_FALSE(glow->isVisible());
    const quint64 idle = glow->layoutCount();
    for (double w : {340.0, 360.0, 380.0}) {
        width.set(w);
        settle();
    }
    EXPECT_EQ(glow->layoutCount(), idle);

    // Turned on again it starts from the outline as it is now.
    glow->setOn(true);
    settle(1);
    EXPECT_TRUE(glow->isVisible());
    EXPECT_NEAR(glow->boundingRect().width(), 380 + 80, 1);

    // Turned off and on again before the fade ends: it stays.
    glow->setOn(false);
    settle(0.1);
    glow->setOn(true);
    settle(1);
    EXPECT_TRUE(glow->isVisible());
}
