#include "ui/LayerEffect.h"
#include "ui/PathTrim.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

TEST(PathTrim, KeepsTheStretchBetweenTwoFractionsOfTheLength) {
    QPainterPath line(QPointF(0, 0));
    line.lineTo(100, 0);
    const QPainterPath middle = trimmedPath(line, 0.25, 0.75);
    EXPECT_EQ(middle.pointAtPercent(0), QPointF(25, 0));
    EXPECT_EQ(middle.pointAtPercent(1), QPointF(75, 0));

    QPainterPath square;
    square.addRect(0, 0, 100, 100); // 400 long, starting at the top-left corner
    EXPECT_NEAR(trimmedPath(square, 0, 0.5).length(), 200, 1e-6);
    EXPECT_NEAR(trimmedPath(square, 0.5, 1.5).length(), 200, 1e-6); // clamped to the end
    EXPECT_TRUE(trimmedPath(square, 0.6, 0.4).isEmpty());
    EXPECT_TRUE(trimmedPath(square, 0.3, 0.3).isEmpty());

    QPainterPath curve(QPointF(0, 0)); // curves are followed, not cut short
    curve.cubicTo(0, 50, 50, 100, 100, 100);
    EXPECT_NEAR(trimmedPath(curve, 0, 1).length(), curve.length(), 0.5);
}

TEST(GaussianBlur, SpreadsADotWithTheGivenDeviationAndKeepsItsInk) {
    QImage image(81, 81, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 38; y <= 42; ++y)
        for (int x = 38; x <= 42; ++x)
            image.setPixel(x, y, qRgba(255, 255, 255, 255));
    gaussianBlur(image, 6);
    double total = 0, variance = 0;
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 81; ++x) {
            const double a = qAlpha(image.pixel(x, y));
            total += a;
            variance += a * (x - 40) * (x - 40);
        }
    EXPECT_NEAR(total, 25 * 255, 25 * 255 * 0.05);
    // A 5-pixel square has a variance of 2 of its own.
    EXPECT_NEAR(std::sqrt(variance / total), std::sqrt(36 + 2), 0.6);
}

namespace {

struct Scene {
    QGraphicsScene scene{QRectF(-20, -20, 80, 80)};
    QGraphicsRectItem* group = new QGraphicsRectItem(0, 0, 40, 40);
    LayerEffect* effect = new LayerEffect;
    Scene() {
        group->setPen(Qt::NoPen);
        group->setBrush(QColor(255, 0, 0));
        auto* child = new QGraphicsRectItem(20, 0, 20, 40, group);
        child->setPen(Qt::NoPen);
        child->setBrush(QColor(255, 0, 0));
        scene.addItem(group);
        group->setGraphicsEffect(effect);
    }
    QImage shot(const char* name) {
        QImage image = snapshot(scene, scene.sceneRect(), 2).convertToFormat(QImage::Format_ARGB32);
        savePng(image, test::snapshotPath(name));
        return image;
    }
    // Alpha at a scene point.
    static int alpha(const QImage& image, double x, double y) {
        return qAlpha(image.pixel(int((x + 20) * 2), int((y + 20) * 2)));
    }
};

} // namespace

TEST(LayerEffect, MasksFadesAsAGroupAndCastsAShadow) {
    Scene s;
    const QImage plain = s.shot("plain");
    EXPECT_EQ(Scene::alpha(plain, 1, 1), 255);

    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 40, 40));
    s.effect->setMask(circle);
    const QImage masked = s.shot("masked");
    EXPECT_EQ(Scene::alpha(masked, 1, 1), 0);
    EXPECT_EQ(Scene::alpha(masked, 20, 20), 255);
    EXPECT_GT(Scene::alpha(masked, 20, 0.2), 0); // antialiased edge, not clipped hard
    EXPECT_LT(Scene::alpha(masked, 20, 0.2), 255);

    s.effect->setMask(std::nullopt);
    s.effect->setOpacity(0.5);
    const QImage faded = s.shot("faded");
    // The child overlaps its parent; as a group the overlap is no darker.
    EXPECT_NEAR(Scene::alpha(faded, 10, 10), 128, 2);
    EXPECT_NEAR(Scene::alpha(faded, 30, 10), 128, 2);

    s.effect->setOpacity(1);
    s.effect->setShadow(Shadow{QColor(0, 0, 0, 255), 6, QPointF(0, 6)});
    const QImage shadowed = s.shot("shadowed");
    EXPECT_GT(Scene::alpha(shadowed, 20, 43), 60); // below the item
    EXPECT_LT(Scene::alpha(shadowed, 20, -6), 20); // not above it
    EXPECT_EQ(QColor(shadowed.pixel(60, 60)), QColor(255, 0, 0));

    s.effect->setShadow(std::nullopt);
    s.effect->setBlurRadius(8);
    const QImage blurred = s.shot("blurred");
    EXPECT_GT(Scene::alpha(blurred, -3, 20), 10); // spills past the edge
    EXPECT_LT(Scene::alpha(blurred, 0, 20), 220);
}

// A blur is drawn where the item is, keeps its ink and spreads it by the blur's deviation
// (half the radius, in the item's own units), whether it is done at full size or shrunk,
// and under a transform of the item.
TEST(LayerEffect, BlurKeepsPlaceInkAndSpreadAtEveryScale) {
    struct Case {
        double radius;
        double scale;
    };
    for (const Case c : {Case{0.6, 1}, Case{2, 1}, Case{8, 1}, Case{12, 1}, Case{8, 0.5}}) {
        QGraphicsScene scene(QRectF(0, 0, 80, 80));
        auto* dot = new QGraphicsRectItem(-2, -2, 4, 4);
        dot->setPen(Qt::NoPen);
        dot->setBrush(Qt::white);
        dot->setPos(37, 43);
        dot->setScale(c.scale);
        auto* effect = new LayerEffect;
        effect->setBlurRadius(c.radius);
        dot->setGraphicsEffect(effect);
        scene.addItem(dot);
        const QImage image = snapshot(scene, scene.sceneRect(), 2);
        savePng(image, test::snapshotPath(QStringLiteral("blur-%1-%2").arg(c.radius).arg(c.scale)));
        double ink = 0, x = 0, y = 0, xx = 0;
        for (int py = 0; py < image.height(); ++py)
            for (int px = 0; px < image.width(); ++px) {
                const double a = qAlpha(image.pixel(px, py)) / 255.0;
                const double sx = (px + 0.5) / 2, sy = (py + 0.5) / 2; // scene points
                ink += a, x += a * sx, y += a * sy, xx += a * sx * sx;
            }
        const double side = 4 * c.scale;
        const double deviation = c.radius / 2 * c.scale;
        const double expected = std::sqrt(side * side / 12 + deviation * deviation);
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " scale " << c.scale);
        // The faint tails round away pass by pass: some ink and spread go with them.
        EXPECT_NEAR(ink / 4, side * side, side * side * 0.25); // 4 pixels a square point
        EXPECT_NEAR(x / ink, 37, 0.35);
        EXPECT_NEAR(y / ink, 43, 0.35);
        const double spread = std::sqrt(xx / ink - (x / ink) * (x / ink));
        EXPECT_NEAR(spread, expected, 0.1 + 0.2 * deviation);
        if (c.radius >= 2) {
            EXPECT_GT(spread, 1.15 * side / std::sqrt(12.0)); // blurred at all
        }
    }
}
