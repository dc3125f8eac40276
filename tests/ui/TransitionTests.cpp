/*
 * Checks how graphics items come and go: first the look a transition gives at a chosen point, then
 * the host that swaps one item for another with it, then the matching of one item's frame onto
 * another's. The look is computed without a scene or a clock. The other tests show or attach items
 * in a scene, advance the manual scheduler by hand and read opacity, bounds or pixels at that
 * moment, so the order of advances and reads is part of what they check.
 */
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "ui/LayerEffect.h"
#include "ui/MatchedGeometry.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"
#include "ui/TransitionHost.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The item size handed to every look in the table, so the expected points below follow from it:
// its bottom centre is (50, 40).
const QSizeF size(100, 40);

// Compares by distance, since scaling about an anchor can leave rounding errors in the mapped
// points.
bool near(QPointF a, QPointF b) {
    return QLineF(a, b).length() < 1e-6;
}

// An item with bounds and no painting, for tests that read only geometry and opacity.
class Box final : public QGraphicsObject {
public:
    Box(QRectF rect, QGraphicsItem* parent = nullptr)
        : QGraphicsObject(parent)
        , m_rect(rect) {}
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    void setRect(QRectF rect) {
        // Has to come before the new rectangle is stored, as the scene still needs the old bounds
        // to update its index and repaint.
        prepareGeometryChange();
        m_rect = rect;
    }

private:
    QRectF m_rect;
};

// The order of the members matters: the clock is built on the scheduler, and the scene, declared
// last, is destroyed first, so the items it owns go while the clock they were given still exists.
// The two aliases below give this one fixture a suite name for each subject.
struct Stage : testing::Test {
    test::ManualScheduler scheduler;
    AnimationClock clock{scheduler};
    QGraphicsScene scene;
};
using TransitionHosts = Stage;
using MatchedFrames = Stage;

// The opacity sits on the effect of the item's parent, not on the item itself. The casts are
// unchecked, so the content must be an item that a host is showing, with a LayerEffect on its
// parent.
double opacityOf(QGraphicsItem* content) {
    auto* effect = static_cast<LayerEffect*>(content->parentItem()->graphicsEffect());
    return effect->opacity();
}

} // namespace

TEST(Transition, LooksAwayAndIn) {
    struct Case {
        const char* name;
        Transition transition;
        bool inserting;
        double opacity;
        QPointF topLeft, bottomCentre; // where the item's corners go while fully away
        double blur;
    };
    // The points are worked out by hand from the 100 by 40 size. A push enters from 100 to the
    // right and leaves to 100 on the left. Blur-replace scales about the centre (50, 20): at 0.85
    // the corner goes to 50 - 42.5 = 7.5 and 20 - 17 = 3, at 1.15 to -7.5 and -3.
    const Case cases[] = {
        {"opacity", Transition::opacity(), true, 0, {0, 0}, {50, 40}, 0},
        {"push in from the trailing edge",
         Transition::push(Edge::Trailing),
         true,
         0,
         {100, 0},
         {150, 40},
         0},
        {"push out to the leading edge",
         Transition::push(Edge::Trailing),
         false,
         0,
         {-100, 0},
         {-50, 40},
         0},
        {"move keeps the edge both ways",
         Transition::move(Edge::Bottom),
         false,
         1,
         {0, 40},
         {50, 80},
         0},
        {"scale about the bottom",
         Transition::scale(0.5, {0.5, 1}),
         true,
         1,
         {25, 20},
         {50, 40},
         0},
        {"offset", Transition::offset({3, -4}), true, 1, {3, -4}, {53, 36}, 0},
        {"blur-replace", Transition::blurReplace(), true, 0, {7.5, 3}, {50, 37}, 8},
        {"blur-replace down-up leaves smaller",
         Transition::blurReplace(),
         false,
         0,
         {7.5, 3},
         {50, 37},
         8},
        {"blur-replace up-up arrives smaller",
         Transition::blurReplace(Transition::BlurReplace::upUp),
         true,
         0,
         {7.5, 3},
         {50, 37},
         8},
        {"blur-replace up-up leaves larger",
         Transition::blurReplace(Transition::BlurReplace::upUp),
         false,
         0,
         {-7.5, -3},
         {50, 43},
         8},
        {"asymmetric takes each side",
         Transition::asymmetric(Transition::move(Edge::Top), Transition::opacity()),
         false,
         0,
         {0, 0},
         {50, 40},
         0},
        {"combined applies both",
         Transition::opacity().combined(Transition::move(Edge::Top)),
         true,
         0,
         {0, -40},
         {50, 0},
         0},
    };
    for (const Case& c : cases) {
        // 0 is fully away and 1 fully in place; the last argument picks the arriving or the
        // leaving side, which differ for push, up-up blur-replace and asymmetric.
        const TransitionLook away = c.transition.look(0, size, c.inserting);
        EXPECT_DOUBLE_EQ(away.opacity, c.opacity) << c.name;
        EXPECT_TRUE(near(away.transform.map(QPointF(0, 0)), c.topLeft)) << c.name;
        EXPECT_TRUE(near(away.transform.map(QPointF(50, 40)), c.bottomCentre)) << c.name;
        EXPECT_DOUBLE_EQ(away.blurRadius, c.blur) << c.name;
        // In place, nothing of the transition may remain, whichever side was asked for, so these
        // comparisons are exact.
        const TransitionLook in = c.transition.look(1, size, c.inserting);
        EXPECT_EQ(in.opacity, 1) << c.name;
        EXPECT_TRUE(in.transform.isIdentity()) << c.name;
        EXPECT_EQ(in.blurRadius, 0) << c.name;
    }
    EXPECT_DOUBLE_EQ(Transition::opacity().look(0.25, size, true).opacity, 0.25);
    // Only the arriving side carries an animation of its own. The leaving side answers with none,
    // which leaves the choice to the animation passed with the change.
    const auto own = Transition::asymmetric(
        Transition::opacity().animation(Animation::easeOut(0.22).delay(0.18)),
        Transition::opacity());
    EXPECT_EQ(own.animationFor(true), Animation::easeOut(0.22).delay(0.18));
    EXPECT_FALSE(own.animationFor(false));
}

TEST_F(TransitionHosts, KeepAnIdentityAndTransitionANewOne) {
    auto* host = new TransitionHost(nullptr, clock);
    scene.addItem(host);
    // Counts the calls of the factory, to tell an item that was kept from one made anew.
    int made = 0;
    auto make = [&] { return ++made, new Box(QRectF(0, 0, 100, 40)); };
    QGraphicsItem* volume = host->show("volume", make, Transition::opacity(), std::nullopt);
    // The identity is unchanged, so the host returns the item it has, without calling the factory
    // or starting a fade, although an animation is given.
    EXPECT_EQ(host->show("volume", make, Transition::opacity(), Animation::linear(1)), volume);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(opacityOf(volume), 1);

    QGraphicsItem* brightness =
        host->show("brightness", make, Transition::opacity(), Animation::linear(1));
    EXPECT_EQ(made, 2);
    // Both items are alive half-way through: the old one has faded to 0.5 while the new one has
    // risen to 0.5.
    scheduler.advance(0.5);
    EXPECT_NEAR(opacityOf(volume), 0.5, 0.02);
    EXPECT_NEAR(opacityOf(brightness), 0.5, 0.02);
    EXPECT_EQ(host->leavingCount(), 1u);
    scheduler.advance(0.6);
    // The children are counted only after posted events have run, which is when a deferred
    // deletion takes effect.
    test::processPostedEvents();
    EXPECT_EQ(host->leavingCount(), 0u);
    EXPECT_EQ(host->childItems().size(), 1);
    EXPECT_EQ(opacityOf(brightness), 1);

    // Without an animation the swap is immediate; none shows nothing.
    host->show(std::nullopt, make, Transition::opacity(), std::nullopt);
    test::processPostedEvents();
    EXPECT_EQ(host->current(), nullptr);
    EXPECT_TRUE(host->childItems().isEmpty());
}

TEST_F(TransitionHosts, ATransitionsOwnAnimationAndDelayWin) {
    auto* host = new TransitionHost(nullptr, clock);
    scene.addItem(host);
    auto make = [] { return new Box(QRectF(0, 0, 100, 40)); };
    const Transition delayed = Transition::asymmetric(
        Transition::opacity().animation(Animation::easeOut(0.22).delay(0.18)),
        Transition::opacity());
    host->show("timer", make, delayed, std::nullopt);
    QGraphicsItem* meeting = host->show("meeting", make, delayed, Animation::linear(0.1));
    scheduler.advance(0.15);
    EXPECT_EQ(opacityOf(meeting), 0);    // still waiting for its delay
    EXPECT_EQ(host->leavingCount(), 0u); // the removal took the change's 0.1 s
    // Now at 0.45 s, past the 0.18 s delay and the 0.22 s of easing, which end at 0.40 s.
    scheduler.advance(0.3);
    EXPECT_EQ(opacityOf(meeting), 1);
}

TEST_F(TransitionHosts, AnchorsAreOnTheChildWhereverItStands) {
    auto* host = new TransitionHost(nullptr, clock);
    scene.addItem(host);
    auto placed = [](QPointF at) {
        return [at] {
            auto* box = new Box(QRectF(0, 0, 100, 40));
            box->setPos(at);
            return box;
        };
    };
    // A badge standing at (200, 100) scales from its own bottom centre, (250, 140).
    QGraphicsItem* badge = host->show("badge", placed({200, 100}), Transition::scale(0.5, {0.5, 1}),
                                      Animation::linear(1));
    // Read before any time passes, so the badge is fully away: half of 100 by 40 is 50 by 20, and
    // keeping (250, 140) fixed puts its left at 250 - 25 and its top at 140 - 20.
    EXPECT_EQ(badge->sceneBoundingRect(), QRectF(225, 120, 50, 20));
    // Blur-replace shrinks about the child's centre, (260, 70).
    QGraphicsItem* card =
        host->show("card", placed({210, 50}), Transition::blurReplace(), Animation::linear(1));
    EXPECT_EQ(card->sceneBoundingRect().center(), QPointF(260, 70));
    EXPECT_NEAR(card->sceneBoundingRect().width(), 85, 1e-9);
}

TEST_F(TransitionHosts, BlurReplaceDrawsBlurredFadedAndSmaller) {
    auto* host = new TransitionHost(nullptr, clock);
    scene.addItem(host);
    // Leaves 20 points around the card, so that the blur spreading past its edges is in the
    // picture.
    scene.setSceneRect(-20, -20, 140, 80);
    host->show(
        "greeting",
        [] {
            auto* card = new QGraphicsRectItem(0, 0, 100, 40);
            card->setBrush(Qt::white);
            card->setPen(Qt::NoPen);
            return card;
        },
        Transition::blurReplace(), Animation::linear(1));
    scheduler.advance(0.5 + 1e-3);
    const QImage mid = snapshot(scene, scene.sceneRect(), 2).convertToFormat(QImage::Format_ARGB32);
    savePng(snapshot(scene, scene.sceneRect(), 2, QColor(40, 40, 40)),
            test::snapshotPath("half-way"));
    auto alpha = [&](double x, double y) {
        // Turns a scene point into a pixel: the picture starts at (-20, -20) and has two pixels
        // per point, so (50, 20) is read at (140, 80).
        return qAlpha(mid.pixel(int((x + 20) * 2), int((y + 20) * 2)));
    };
    EXPECT_NEAR(alpha(50, 20), 128, 8); // half faded in the middle
    // Half-way between 0.85 and 1 the card's left edge stands at 50 - 46.25 = 3.75, so points 1
    // and 2 lie outside it and 6 inside.
    EXPECT_LT(alpha(1, 20), 60);        // 0.925 of the size: the edge is inset and soft
    EXPECT_GT(alpha(6, 20), alpha(2, 20));
    scheduler.advance(1);
    const QImage end = snapshot(scene, scene.sceneRect(), 2).convertToFormat(QImage::Format_ARGB32);
    // At rest the edge is sharp again at x = 0, which is pixel 40: pixel 42 is one point inside
    // the card and pixel 38 one point outside.
    EXPECT_EQ(qAlpha(end.pixel(42, 80)), 255);
    EXPECT_EQ(qAlpha(end.pixel(38, 80)), 0);
}

TEST_F(MatchedFrames, ReplacementMovesAndResizesFromTheOldFrame) {
    MatchedGeometry geometry(clock);
    auto* closed = new Box(QRectF(0, 0, 20, 20));
    auto* openParent = new Box(QRectF());
    openParent->setPos(100, 50);
    auto* open = new Box(QRectF(-30, -30, 60, 60), openParent); // scene (70, 20, 60, 60)
    scene.addItem(closed);
    scene.addItem(openParent);
    geometry.attach("artwork", closed, Animation::linear(1));
    EXPECT_TRUE(closed->transform().isIdentity()); // nothing to match yet

    geometry.attach("artwork", open, Animation::linear(1));
    // At time zero the newcomer covers the old item's frame exactly, though its own is (70, 20,
    // 60, 60).
    EXPECT_EQ(open->sceneBoundingRect(), QRectF(0, 0, 20, 20));
    scheduler.advance(0.5 + 1e-3);
    const QRectF half = open->sceneBoundingRect();
    // Half-way, x is (0 + 70) / 2 = 35 and the width (20 + 60) / 2 = 40.
    EXPECT_NEAR(half.x(), 35, 0.2);
    EXPECT_NEAR(half.width(), 40, 0.2);
    EXPECT_NEAR(closed->sceneBoundingRect().x(), 35, 0.2); // the old one heads there too
    scheduler.advance(1);
    EXPECT_EQ(open->sceneBoundingRect(), QRectF(70, 20, 60, 60));

    // Detached first and attached later: the newcomer still starts where it left.
    geometry.detach("artwork", closed);
    // This one goes last, at its own frame, and that is the frame the next item attached under the
    // key starts from.
    geometry.detach("artwork", open);
    // Detaching takes the matching transform off, so the old item is back at its own frame.
    EXPECT_TRUE(closed->transform().isIdentity());
    geometry.attach("artwork", closed, Animation::linear(1));
    EXPECT_EQ(closed->sceneBoundingRect(), QRectF(70, 20, 60, 60));
    scheduler.advance(2);
    EXPECT_EQ(closed->sceneBoundingRect(), QRectF(0, 0, 20, 20));
}

TEST_F(MatchedFrames, AParentScaledWhileTheItemMovesDoesNotChangeWhereItRests) {
    MatchedGeometry geometry(clock);
    auto* closed = new Box(QRectF(0, 0, 20, 20));
    auto* openParent = new Box(QRectF());
    openParent->setPos(100, 50);
    openParent->setScale(0.5); // an opening page that grows in
    auto* open = new Box(QRectF(0, 0, 60, 60), openParent);
    scene.addItem(closed);
    scene.addItem(openParent);
    geometry.attach("artwork", closed, Animation::linear(1));
    geometry.attach("artwork", open, Animation::linear(1));
    // The parent is at half scale here, so covering 20 points of the scene takes a width of 20 /
    // 0.5 = 40 in the parent's coordinates.
    EXPECT_EQ(open->sceneBoundingRect(), QRectF(0, 0, 20, 20)) << "starts on the old frame";

    openParent->setScale(1);
    open->setRect(QRectF(0, 0, 96, 96)); // laid out after it attached
    scheduler.advance(0.5 + 1e-3);
    // Half-way from its start (40 wide in its parent) to the frame it has now, not the
    // 60 it had when it attached.
    EXPECT_NEAR(open->sceneBoundingRect().width(), (40 + 96) / 2.0, 0.5);
    scheduler.advance(2);
    EXPECT_TRUE(open->transform().isIdentity()) << "comes to rest at its own frame";
    EXPECT_EQ(open->sceneBoundingRect(), QRectF(100, 50, 96, 96));
}
