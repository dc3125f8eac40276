// The headphone product card: the scene's choreography on manual time, the ring and
// layout rules, the cache's life with the scene, and renders of every product.
#include "notchui/ActivityViewFixture.h"

#include "notchui/ProductCard.h"
#include "notchui/ProductScene.h"
#include "support/AccessibleTree.h"
#include "support/TestEnvironment.h"
#include "ui/SystemColors.h"

#include <QGraphicsView>

#include <gtest/gtest.h>

#include <numbers>

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks the headphone card from plain numbers up to painted pixels. Static placement, pose, ring
// and height functions are called directly, while the fixture tests put real views in a scene and
// step manual time with settle. A scene view holds the start of its entrance until it has been
// painted and the entrance begins, so tests of its motion paint first and advance time afterwards.
// The model cache is shared by all views, so both fixtures clear it when a test ends.
constexpr double twoPi = 2 * std::numbers::pi;

TEST(ProductScene, PlacementsAndPoses) {
    const std::pair<HeadphoneProduct, ProductSceneView::Placement> placements[] = {
        {HeadphoneProduct::airpods, {0.84, 0, -1.5}},
        {HeadphoneProduct::airpodsPro, {1.0, 0, -1.25}},
        {HeadphoneProduct::overEar, {1.0, 0, -1.0}},
        {HeadphoneProduct::wired, {2.2, -0.66, -0.5}},
    };
    for (const auto& [product, p] : placements) {
        const auto got = ProductSceneView::placement(product);
        EXPECT_EQ(got.scale, p.scale);
        EXPECT_EQ(got.heightOffset, p.heightOffset);
        EXPECT_EQ(got.restingTurn, p.restingTurn);
    }
    // The second argument is the entrance's progress from 0 to 1. The turn starts one full
    // revolution behind the resting angle, here -1.0 - 2π, so the model ends facing the right way
    // without a jump.
    const auto start = ProductSceneView::entrancePose(HeadphoneProduct::overEar, 0);
    EXPECT_EQ(start.y, -1.25);
    EXPECT_EQ(start.scale, 0.55);
    EXPECT_DOUBLE_EQ(start.turn, -1.0 - twoPi);
    EXPECT_EQ(start.opacity, 0);
    const auto rest = ProductSceneView::entrancePose(HeadphoneProduct::overEar, 1);
    EXPECT_EQ(rest.y, 0);
    EXPECT_EQ(rest.scale, 1);
    EXPECT_EQ(rest.turn, -1.0);
    EXPECT_EQ(rest.opacity, 1);

    // Bob: up 0.04 over 1.5 s and back; sway: 0.22 over 2.2 s and back, both eased.
    const std::tuple<double, double, double> idle[] = {
        {0, 0, 0}, {1.5, 0.04, -1}, {2.2, -1, 0.22}, {3, 0, -1}, {4.4, -1, 0}};
    // A -1 in the table means that value is not checked at that time; real bobs and sways here are
    // never negative. The two motions repeat at different periods, 3 s and 4.4 s, so their peaks
    // are sampled on separate rows.
    for (const auto& [t, bob, sway] : idle) {
        const auto pose = ProductSceneView::idlePose(HeadphoneProduct::airpods, t);
        if (bob >= 0) {
            EXPECT_NEAR(pose.y, bob, 1e-6) << t;
        }
        if (sway >= 0) {
            // The pose holds the absolute turn, so the airpods' resting turn of -1.5 is taken off
            // to leave the sway alone.
            EXPECT_NEAR(pose.turn - (-1.5), sway, 1e-6) << t;
        }
        EXPECT_EQ(pose.scale, 1);
    }
}

// Paints `view` once, which starts preparing its 3-D scene, and waits until its entrance
// begins: here the test program has no 3-D module beside it, so that is when the scene's
// thread finds out that there is none, and the flat picture makes the entrance.
void paintUntilEntered(QGraphicsScene& scene, ProductSceneView* view) {
    QCoreApplication::processEvents(); // the scene takes in new items first
    // The picture is thrown away; only the act of painting matters. Manual time is not moved here,
    // so callers find the pose still at the start of the entrance.
    snapshot(scene, view->sceneBoundingRect(), 1, Qt::transparent);
    EXPECT_TRUE(waitUntil([&] { return view->hasEntered(); })) << "no entrance";
}

class ProductSceneTest : public ActivityViewTest {
protected:
    ~ProductSceneTest() override { HeadphoneProductCache::clear(); }
};

TEST_F(ProductSceneTest, RisesWithOneTurnThenBobsAndSways) {
    auto* view = new ProductSceneView(HeadphoneProduct::airpodsPro, env);
    EXPECT_TRUE(view->hasModel());
    scene.addItem(view);
    // Three seconds is longer than the whole entrance, yet the pose must not move: time before the
    // first paint does not count.
    settle(3);
    EXPECT_FALSE(view->hasEntered()) << "never painted";
    EXPECT_EQ(view->pose().opacity, 0);
    paintUntilEntered(scene, view);
    EXPECT_NEAR(view->pose().y, -1.25, 1e-6);
    EXPECT_NEAR(view->pose().turn, -1.25 - twoPi, 1e-6);
    settle(0.65);
    EXPECT_GT(view->pose().opacity, 0.5);
    EXPECT_LT(view->pose().y, 0);
    EXPECT_FALSE(view->isIdling());
    settle(0.7);
    EXPECT_TRUE(view->isIdling());
    EXPECT_NEAR(view->pose().turn, -1.25, 0.01);
    // Idling began somewhere in the previous 0.7 s, so it is now 1.5 to 2.2 s old. The bob is at
    // or just past its 0.04 peak and the sway over half way to 0.22; the bounds of 0.03 and 0.1
    // leave room for that uncertainty.
    settle(1.5);
    EXPECT_GT(view->pose().y, 0.03) << "bobbing";
    EXPECT_GT(view->pose().turn, -1.25 + 0.1) << "swaying";
    delete view;
}

TEST_F(ProductSceneTest, ReduceMotionFadesInAtRestAndStaysStill) {
    accessibility.setReduceMotion(true);
    auto* view = new ProductSceneView(HeadphoneProduct::wired, env);
    scene.addItem(view);
    paintUntilEntered(scene, view);
    // About half way through the fade. Height and turn are compared exactly, because with reduced
    // motion they hold their resting values from the first frame.
    settle(0.15);
    EXPECT_NEAR(view->pose().opacity, 0.5, 0.06);
    EXPECT_EQ(view->pose().y, 0);
    EXPECT_EQ(view->pose().turn, -0.5);
    settle(2);
    EXPECT_EQ(view->pose().opacity, 1);
    // The fade has long finished, but idling must not follow it as it does after a full entrance.
    EXPECT_FALSE(view->isIdling());
    EXPECT_EQ(view->pose().y, 0);
    delete view;
}

TEST_F(ProductSceneTest, TakingTheSceneDownEmptiesTheModelCache) {
    auto* view = new ProductSceneView(HeadphoneProduct::overEar, env);
    // Constructing the view is enough to fill the cache; nothing has been painted yet.
    EXPECT_TRUE(HeadphoneProductCache::contains(HeadphoneProduct::overEar));
    const auto cached = model(HeadphoneProduct::overEar);
    delete view;
    EXPECT_FALSE(HeadphoneProductCache::contains(HeadphoneProduct::overEar));
    EXPECT_NE(model(HeadphoneProduct::overEar), cached) << "read again";
}

TEST(BatteryRingRules, RingsColoursAndCaptions) {
    HeadphoneBattery caseAndSingle;
    caseAndSingle.single = 80;
    caseAndSingle.chargingCase = 40;
    const auto two = BatteryRings::rings(caseAndSingle);
    ASSERT_EQ(two.size(), 2u);
    // The case comes before the single cell, although the single level was set first.
    EXPECT_EQ(two[0], (BatteryRings::Ring{40, {}, "rectangle.portrait.inset.filled"}));
    EXPECT_EQ(two[1], (BatteryRings::Ring{80, {}, "battery.100percent"}));
    const auto pair = BatteryRings::rings({55, 60, std::nullopt, std::nullopt});
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].label, "L");
    EXPECT_EQ(pair[1].label, "R");
    EXPECT_TRUE(BatteryRings::rings({}).empty());

    // The low threshold is inclusive: 20 is red and 21 already green.
    EXPECT_EQ(BatteryRings::levelColor(20), SystemColors::red());
    EXPECT_EQ(BatteryRings::levelColor(21), SystemColors::green());
    EXPECT_EQ(BatteryRings::caption(7), "7%");
}

TEST(ProductCardLayout, HeightsFollowTheNotchBand) {
    // Without a notch the 100-point row has 6 points above and below it, giving 112. A 32-point
    // notch moves the row's top to 32, and the row then ends at the card's bottom edge, 132.
    EXPECT_EQ(ProductCardView::cardHeight(0), 112);
    EXPECT_EQ(ProductCardView::rowTop(0), 6);
    EXPECT_EQ(ProductCardView::cardHeight(32), 132);
    EXPECT_EQ(ProductCardView::rowTop(32), 32);
}

class ProductCardTest : public ActivityViewTest {
protected:
    ~ProductCardTest() override { HeadphoneProductCache::clear(); }
    ProductCardView* card(HeadphoneProduct product, const QString& name,
                          std::optional<HeadphoneBattery> battery, double notch = 0) {
        auto* view = new ProductCardView(product, name, battery, notch, env);
        view->setWidth(400);
        // The scene owns the card from here on, so a test need not delete it.
        scene.addItem(view);
        return view;
    }
};

TEST_F(ProductCardTest, TextColumnAndNameFitTheRoom) {
    ProductCardView* plain = card(HeadphoneProduct::overEar, "Studio", std::nullopt);
    const QRectF column = plain->textColumn();
    // Left inset, well and gap add up to 158; with 20 points kept free on the right, 222 of the
    // 400 remain for text.
    EXPECT_EQ(column.left(), 14 + 128 + 16);
    EXPECT_EQ(column.width(), 400 - 158 - 20);
    EXPECT_LT(column.height(), 40) << "two lines and nothing below them";
    // The column is centred on the row: its top at 6 plus half of its 100 points.
    EXPECT_NEAR(column.center().y(), 6 + 50, 0.5);
    EXPECT_EQ(plain->shownName(), "Studio");

    ProductCardView* long_ = card(HeadphoneProduct::overEar,
                                  "A very long name for a pair of headphones indeed", std::nullopt);
    EXPECT_TRUE(long_->shownName().endsWith(QChar(0x2026))) << long_->shownName().toStdString();
}

TEST_F(ProductCardTest, GlowAndRingsComeUpAndLaterLevelsFillFromEmpty) {
    ProductCardView* view = card(HeadphoneProduct::airpods, "Pods", std::nullopt, 32);
    settle(0.1);
    EXPECT_EQ(view->glow(), 0) << "after a delay of 0.2 s";
    settle(1.4);
    EXPECT_NEAR(view->glow(), 1, 1e-6);
    EXPECT_FALSE(view->rings());

    ProductSceneView* scene3D = view->scene3D();
    // The card was made without a battery, so this first reading has to create the rings.
    view->update("Pods", HeadphoneBattery{70, 15, 90, std::nullopt});
    ASSERT_TRUE(view->rings());
    EXPECT_EQ(view->scene3D(), scene3D) << "the scene is not rebuilt";
    // The fill has a delay of its own, counted from the rings' arrival and not from the card's.
    settle(0.3);
    EXPECT_EQ(view->rings()->filled(), 0);
    settle(3);
    EXPECT_NEAR(view->rings()->filled(), 1, 1e-3);
    BatteryRings* rings = view->rings();
    view->update("Pods", HeadphoneBattery{69, 15, 90, std::nullopt});
    EXPECT_EQ(view->rings(), rings);
    // No time has passed since the update, so a fill restarted from empty would show here as 0.
    EXPECT_NEAR(rings->filled(), 1, 1e-3) << "an update keeps the filled rings";
}

TEST_F(ProductCardTest, ScreenReadersReadTheDeviceAndEachLevel) {
    ProductCardView* view = card(HeadphoneProduct::airpods, "Pods",
                                 HeadphoneBattery{70, 15, 90, std::nullopt}, 32);
    settle(0.1);
    QGraphicsView host(&scene);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&host);
    const auto tree = [&] {
        test::processPostedEvents();
        view->boundingRect();
        view->rings()->boundingRect();
        return test::accessibleTree(root).join('\n').toStdString();
    };
    EXPECT_EQ(tree(), "Grouping 'Pods' = Connected\n"
                      "  ProgressBar 'Left' = 70%\n"
                      "  ProgressBar 'Right' = 15%\n"
                      "  ProgressBar 'Case' = 90%");
    // The level is also offered as a number on a scale to 100, not only as the text "15%".
    QAccessibleInterface* right = test::findAccessible(root, "Right");
    ASSERT_NE(right->valueInterface(), nullptr);
    EXPECT_EQ(right->valueInterface()->currentValue().toInt(), 15);
    EXPECT_EQ(right->valueInterface()->maximumValue().toInt(), 100);

    // A later reading of one cell: the rings keep their places and read the new level.
    view->update("Pods", HeadphoneBattery{std::nullopt, std::nullopt, std::nullopt, 42});
    // The whole tree is compared, so a leftover node for Left, Right or Case would fail this.
    EXPECT_EQ(tree(), "Grouping 'Pods' = Connected\n"
                      "  ProgressBar 'Battery' = 42%");
}

TEST_F(ProductCardTest, RendersOfEveryProduct) {
    // The levels sit around the threshold: 15 and 20 must give a red ring, while 21 and 45 must
    // not. Every product also has at least one green ring, which the loop relies on.
    const std::tuple<HeadphoneProduct, const char*, HeadphoneBattery> cases[] = {
        {HeadphoneProduct::airpods, "Ada's AirPods", {82, 15, 100, std::nullopt}},
        {HeadphoneProduct::airpodsPro, "AirPods Pro", {64, 61, 20, std::nullopt}},
        {HeadphoneProduct::overEar,
         "Studio Headphones",
         {std::nullopt, std::nullopt, std::nullopt, 45}},
        {HeadphoneProduct::wired, "Wired Buds", {std::nullopt, std::nullopt, 21, 100}},
    };
    for (const auto& [product, name, battery] : cases) {
        ProductCardView* view = card(product, name, battery);
        paintUntilEntered(scene, view->scene3D());
        settle(1.4); // the entrance is over
        settle(2);   // the rings have filled
        const QImage image =
            render(view->sceneBoundingRect(), QString::fromLatin1(toRaw(product).toLatin1()));
        const QRectF well(14, 6, 128, 100);
        EXPECT_GT(countNear(image, well, Qt::white, 150), 300) << "the product in its well";
        const QRectF rings = view->rings()->sceneBoundingRect();
        EXPECT_GT(countNear(image, rings, SystemColors::green(), 80), 20) << name;
        bool low = false;
        for (const auto& ring : BatteryRings::rings(battery))
            low = low || ring.level <= 20;
        // Checked both ways: red must appear when a level is low and be absent when none is.
        EXPECT_EQ(countNear(image, rings, SystemColors::red(), 80) > 20, low) << name;
        EXPECT_GT(ink(image, QRectF(158, 6, 200, 40)), 100) << "the name and Connected";
        // Each card stands at the same place in the shared scene, so it has to go before the next
        // is rendered.
        delete view;
    }
}

} // namespace
