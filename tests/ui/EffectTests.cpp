#include "support/ManualScheduler.h"
#include "ui/AnimationClock.h"
#include "ui/LayerEffect.h"
#include "ui/PathTrim.h"
#include "ui/RowBands.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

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

// A square dot spreads by the deviation, with one, two or three box passes each way.
TEST(GaussianBlur, SpreadsADotWithTheGivenDeviationAndKeepsItsInk) {
    for (const auto& [sigma, half] : {std::pair{6.0, 2}, {1.2, 0}, {0.8, 0}}) {
        SCOPED_TRACE(sigma);
        QImage image(81, 81, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        for (int y = 40 - half; y <= 40 + half; ++y)
            for (int x = 40 - half; x <= 40 + half; ++x)
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
        gaussianBlur(image, sigma);
        double total = 0, variance = 0;
        for (int y = 0; y < 81; ++y)
            for (int x = 0; x < 81; ++x) {
                const double a = qAlpha(image.pixel(x, y));
                total += a;
                variance += a * (x - 40) * (x - 40);
            }
        const int side = 2 * half + 1;
        EXPECT_NEAR(total, side * side * 255, side * side * 255 * 0.05);
        // A square of n pixels has a variance of (n^2 - 1) / 12 of its own.
        const double own = (side * side - 1) / 12.0;
        EXPECT_NEAR(std::sqrt(variance / total), std::sqrt(sigma * sigma + own), 0.1 * sigma);
    }
}

// Rows with room between them (an image on memory of its own) blur as rows end to end
// do, at widths that end inside a vector of pixels as well as on one, and for deviations
// that make one, two or three box passes each way.
TEST(GaussianBlur, RowsWithRoomBetweenThemBlurAlike) {
    for (const auto& [width, sigma] :
         {std::pair{5, 2.5}, {37, 2.5}, {64, 2.5}, {37, 0.8}, {37, 1.2}, {64, 6.0}}) {
        SCOPED_TRACE(QStringLiteral("%1 px, deviation %2").arg(width).arg(sigma).toStdString());
        const int height = 23;
        std::vector<uchar> memory(std::size_t(width * 4 + 20) * height);
        QImage padded(memory.data(), width, height, width * 4 + 20,
                      QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                padded.setPixel(x, y, (x * 7 + y * 13) % 5 == 0 ? qRgba(200, 40, 90, 255) : 0);
        QImage packed = padded.copy();
        ASSERT_EQ(packed.bytesPerLine(), width * 4);
        gaussianBlur(padded, sigma);
        gaussianBlur(packed, sigma);
        EXPECT_EQ(padded.constBits(), memory.data()) << "blurred where it lies";
        EXPECT_EQ(padded, packed);
    }
}

// Ink in a corner of a large clear picture blurs as it would with ink all over: the clear
// part, beyond the reach of the passes, stays clear, and the rest is the same. Faint dots
// in the far corners make the whole picture ink for the comparison.
TEST(GaussianBlur, InkAmidClearPixelsBlursAsInAPictureFullOfInk) {
    for (const double sigma : {0.8, 2.5, 6.0, 14.0}) {
        SCOPED_TRACE(testing::Message() << "deviation " << sigma);
        QImage alone(300, 220, QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::transparent);
        for (int y = 30; y < 70; ++y)
            for (int x = 25 + y % 3; x < 90; x += 2)
                alone.setPixel(x, y, qPremultiply(qRgba(x, 200, y * 3, (x * y) % 256)));
        QImage full = alone.copy();
        for (const QPoint corner : {QPoint(299, 0), QPoint(0, 219), QPoint(299, 219)})
            full.setPixel(corner, qRgba(0, 0, 0, 1));
        gaussianBlur(alone, sigma);
        gaussianBlur(full, sigma);
        const int far = int(std::ceil(6 * sigma)) + 4; // past the corners' own spread
        int differing = 0, inked = 0;
        for (int y = 0; y < alone.height(); ++y)
            for (int x = 0; x < alone.width(); ++x) {
                if (x > alone.width() - far && (y < far || y > alone.height() - far)) continue;
                if (x < far && y > alone.height() - far) continue;
                differing += alone.pixel(x, y) != full.pixel(x, y);
                inked += qAlpha(alone.pixel(x, y)) > 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(inked, 40 * 65);
    }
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

// What the blurs keep from frame to frame stays while an effect draws through itself, and
// for a while after the last one turns neutral or goes (another may turn active a few
// frames later, or the next opening follow soon); it goes back to the system once that
// while has passed with none drawing through itself.
TEST(LayerEffect, KeepsTheBlurBuffersWhileBlursRunAndGivesThemBackOnceTheySettle) {
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler);
    AnimationClock::setShared(&clock);
    {
        Scene first;
        {
            Scene second;
            first.effect->setBlurRadius(8);
            second.effect->setBlurRadius(8);
            snapshot(first.scene, first.scene.sceneRect(), 2);
            snapshot(second.scene, second.scene.sceneRect(), 2);
            EXPECT_GT(blurBuffersKept(), 0u);
            first.effect->setBlurRadius(0);
            scheduler.advance(5.0);
            EXPECT_GT(blurBuffersKept(), 0u) << "the second one still blurs";

            second.effect->setBlurRadius(0);
            scheduler.advance(0.5);
            EXPECT_GT(blurBuffersKept(), 0u) << "kept while the blurs settle";
            first.effect->setBlurRadius(8);
            snapshot(first.scene, first.scene.sceneRect(), 2);
            scheduler.advance(5.0);
            EXPECT_GT(blurBuffersKept(), 0u) << "the first one blurs again";

            first.effect->setBlurRadius(0);
            scheduler.advance(0.9);
            EXPECT_GT(blurBuffersKept(), 0u);
            scheduler.advance(1.2);
            EXPECT_EQ(blurBuffersKept(), 0u) << "settled";

            second.effect->setBlurRadius(8);
            snapshot(second.scene, second.scene.sceneRect(), 2);
            EXPECT_GT(blurBuffersKept(), 0u);
        }
        EXPECT_GT(blurBuffersKept(), 0u) << "the blurring effect went a moment ago";
        scheduler.advance(2.1);
        EXPECT_EQ(blurBuffersKept(), 0u) << "the blurring effect went with its scene";
    }
    AnimationClock::setShared(nullptr);
}

// Drawn on a dense screen (the device scales) or scaled by the painter, under a parent at
// half opacity, an effect looks the same, and the parent's opacity counts once.
TEST(LayerEffect, LooksAlikeOnADenseScreenAndUnderAFadedParent) {
    struct Case {
        const char* name;
        double blur;
        bool mask;
        bool shadow;
        int centre; // alpha in the middle
    };
    const Case cases[] = {{"blur", 6, false, false, 128},
                          {"mask", 0, true, false, 102},
                          {"mask-shadow-blur", 2, true, true, 163}}; // the shadow shows under it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGraphicsScene scene(QRectF(0, 0, 200, 100));
        auto* parent = new QGraphicsRectItem(0, 0, 1, 1);
        parent->setPen(Qt::NoPen);
        parent->setOpacity(0.5);
        scene.addItem(parent);
        auto* item = new QGraphicsRectItem(20, 20, 160, 50, parent);
        item->setBrush(Qt::white);
        item->setPen(Qt::NoPen);
        auto* effect = new LayerEffect;
        effect->setBlurRadius(c.blur);
        if (c.mask) {
            QPainterPath oval;
            oval.addEllipse(QRectF(20, 20, 160, 50));
            effect->setMask(oval);
            effect->setOpacity(0.8);
        }
        if (c.shadow) effect->setShadow(Shadow{QColor(0, 0, 0, 255), 8, QPointF(0, 8)});
        item->setGraphicsEffect(effect);

        const QImage scaled =
            snapshot(scene, scene.sceneRect(), 2).convertToFormat(QImage::Format_ARGB32);
        QImage dense(400, 200, QImage::Format_ARGB32_Premultiplied);
        dense.setDevicePixelRatio(2);
        dense.fill(Qt::transparent);
        {
            QPainter p(&dense);
            scene.render(&p, scene.sceneRect(), scene.sceneRect());
        }
        dense = dense.convertToFormat(QImage::Format_ARGB32);
        savePng(dense, test::snapshotPath(QStringLiteral("dense-%1").arg(c.name)));
        EXPECT_NEAR(qAlpha(dense.pixel(200, 90)), c.centre, 3);
        EXPECT_NEAR(qAlpha(scaled.pixel(200, 90)), c.centre, 3);
        int worst = 0;
        for (int y = 0; y < dense.height(); ++y)
            for (int x = 0; x < dense.width(); ++x)
                worst = std::max(worst,
                                 std::abs(qAlpha(dense.pixel(x, y)) - qAlpha(scaled.pixel(x, y))));
        EXPECT_LE(worst, 24);
    }
}

namespace {
// A dark device of `points` at `density`, for drawing the same thing two ways.
QImage darkDevice(QSizeF points, double density) {
    QImage device(int(points.width() * density), int(points.height() * density),
                  QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(density);
    device.fill(qRgba(0, 0, 40, 255));
    return device;
}
// A rounded clip, as the notch's content has.
void clipRounded(QPainter& p, const QRectF& rect) {
    QPainterPath clip;
    clip.addRoundedRect(rect, 30, 30);
    p.setClipPath(clip);
}
} // namespace

TEST(RowBands, FillAPathWithTheSamePixels) {
    // A notch-like outline: curved shoulders, a rounded bottom and a hole, so every band
    // cuts through curves and antialiased edges.
    QPainterPath outline;
    outline.moveTo(0, 0);
    outline.cubicTo(6, 0, 6.5, 3, 6.5, 9);
    outline.lineTo(6.5, 120.3);
    outline.quadTo(6.5, 151.7, 38, 151.7);
    outline.lineTo(101.4, 151.7);
    outline.quadTo(133, 151.7, 133, 120.3);
    outline.lineTo(133, 9);
    outline.cubicTo(133, 3, 133.5, 0, 139.5, 0);
    outline.closeSubpath();
    outline.addEllipse(QRectF(40.3, 60.6, 50.2, 30.9));
    const struct Case {
        const char* name;
        double density;
        QPointF at;
        QColor color;
        double stroke; // a stroke over the fill (a heavy symbol), 0 for none
    } cases[] = {
        {"black at whole points", 1, {4, 3}, Qt::black, 0},
        {"translucent, fractional place", 1, {3.4, 7.7}, QColor(255, 120, 30, 150), 0},
        {"stroked over", 1, {3.4, 7.7}, QColor(255, 120, 30, 150), 2.3},
        {"dense screen", 2, {2.5, 1.25}, QColor(20, 200, 90, 220), 1.1},
        {"fractional density", 1.5, {1.3, 2.6}, QColor(90, 90, 250, 130), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage drawn[2];
        for (int banded = 0; banded < 2; ++banded) {
            QImage device = darkDevice({150, 170}, c.density);
            QPainter p(&device);
            p.setRenderHint(QPainter::Antialiasing);
            const QPainterPath path = outline.translated(c.at);
            const auto draw = [&] {
                p.fillPath(path, c.color);
                if (c.stroke > 0) p.strokePath(path, QPen(c.color, c.stroke));
            };
            if (banded && c.stroke > 0)
                fillInRowBands(p, path.controlPointRect().adjusted(-3, -3, 3, 3), draw);
            else if (banded)
                fillPathInRowBands(p, path, c.color);
            else
                draw();
            p.end();
            drawn[banded] = device;
        }
        EXPECT_EQ(drawn[1], drawn[0]);
    }
}

namespace {
// A device that counts the paths its painter fills (each band of a banded fill is one).
class FillCounter final : public QPaintDevice {
public:
    int fills() const { return m_engine.fills; }
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 400;
        case PdmWidthMM:
        case PdmHeightMM:
            return 100;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    struct Engine final : QPaintEngine {
        Engine()
            : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPath(const QPainterPath&) override { ++fills; }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        Type type() const override { return User; }
        int fills = 0;
    };
    mutable Engine m_engine;
};
} // namespace

TEST(RowBands, FillOpaqueColourAtOnce) {
    // A tall outline: a banded fill would be several fills.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(10.5, 3.25, 300, 240.5), 20, 20);
    const struct Case {
        const char* name;
        QColor color;
        double opacity;
        QPainter::CompositionMode mode;
        bool atOnce;
    } cases[] = {
        {"opaque black", Qt::black, 1, QPainter::CompositionMode_SourceOver, true},
        {"opaque colour, replacing", QColor(30, 60, 90), 1, QPainter::CompositionMode_Source, true},
        {"translucent colour", QColor(0, 0, 0, 200), 1, QPainter::CompositionMode_SourceOver,
         false},
        {"opaque under a fading painter", Qt::black, 0.5, QPainter::CompositionMode_SourceOver,
         false},
        {"opaque, multiplied", Qt::black, 1, QPainter::CompositionMode_Multiply, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillCounter device;
        {
            QPainter p(&device);
            p.setOpacity(c.opacity);
            p.setCompositionMode(c.mode);
            fillPathInRowBands(p, outline, c.color);
        }
        if (c.atOnce)
            EXPECT_EQ(device.fills(), 1);
        else
            EXPECT_GT(device.fills(), 1);
    }
}

// A picture with clear rows (a short page in a tall group, the edge of a blur) draws only
// over the rows its ink reaches: the same pixels as drawing it whole, in fewer bands.
TEST(RowBands, DrawOnlyTheInkedRows) {
    QImage source(80, 200, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            if ((y >= 20 && y < 70) || (y >= 150 && y < 152) || (y == 199 && x == 40))
                source.setPixel(x, y, qPremultiply(qRgba(x * 3, y, 140, (x * y + 40) % 256)));
    QImage clear(source.size(), QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    const struct Case {
        const char* name;
        const QImage* image;
        double density;
        QRectF target;
        bool smooth;
        bool underClip;
        int draws; // bands drawn; a whole draw for an image inked to both ends
    } cases[] = {
        {"placed as it is", &source, 1, {7, 2, 80, 200}, false, false, 3},
        {"scaled smoothly", &source, 1, {3.5, 5.25, 120, 350.5}, true, false, 4},
        {"dense screen", &source, 2, {3, 5, 40, 100}, false, false, 3},
        {"under a rounded clip", &source, 1, {3, 5, 134, 380}, true, true, 7},
        {"all clear", &clear, 1, {7, 2, 80, 200}, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage drawn[2];
        for (int inked = 0; inked < 2; ++inked) {
            QImage device = darkDevice({160, 400}, c.density);
            QPainter p(&device);
            p.setRenderHint(QPainter::SmoothPixmapTransform, c.smooth);
            p.setOpacity(0.7);
            if (c.underClip) clipRounded(p, QRectF(10.5, 0, 120.3, 390.6));
            int draws = 0;
            auto draw = [&] {
                ++draws;
                p.drawImage(c.target, *c.image);
            };
            if (inked)
                drawInkedRowBands(p, *c.image, c.target, draw);
            else
                drawInRowBands(p, c.target, draw);
            p.end();
            if (inked) {
                EXPECT_EQ(draws, c.draws);
            }
            drawn[inked] = device;
        }
        EXPECT_EQ(drawn[1], drawn[0]);
    }
}

TEST(RowBands, DrawTheSamePixelsOnThePaintingThread) {
    QImage source(67, 90, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qPremultiply(qRgba(x * 3, y * 2, 140, (x * y + 40) % 256)));
    const struct Case {
        const char* name;
        double density;      // the device's pixels per point
        QRectF target, from; // an empty `from`: the whole image
        bool smooth, antialiased;
        double opacity;
        int draws; // bands of 64 device rows (24 under a clip); one for fewer than 96 rows
        bool underClip = false; // a rounded clip, as the notch's content has
    } cases[] = {
        {"scaled smoothly", 1, {3, 5, 134, 180}, {}, true, false, 0.7, 3},
        {"stretched nearest", 1, {0, 0, 50, 150}, {10, 0, 1, 90}, false, false, 1, 3},
        {"placed as it is", 1, {7, 2, 67, 90}, {}, false, false, 0.5, 1},
        {"fractional, antialiased", 1, {2.5, 3.25, 120.5, 170.75}, {}, true, true, 0.8, 3},
        {"dense screen", 2, {3, 5, 67, 100}, {}, true, false, 0.6, 4},
        {"fractional density", 1.5, {1.5, 2, 90, 120}, {}, true, true, 1, 3},
        {"under a rounded clip", 1, {3, 5, 134, 180}, {}, true, true, 0.7, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage drawn[2];
        for (int banded = 0; banded < 2; ++banded) {
            QImage device = darkDevice({160, 200}, c.density);
            QPainter p(&device);
            p.setRenderHint(QPainter::SmoothPixmapTransform, c.smooth);
            p.setRenderHint(QPainter::Antialiasing, c.antialiased);
            p.setOpacity(c.opacity);
            if (c.underClip) clipRounded(p, QRectF(10.5, 0, 120.3, 170.6));
            const QRectF from = c.from.isEmpty() ? QRectF(source.rect()) : c.from;
            int draws = 0;
            auto draw = [&] {
                ++draws;
                p.drawImage(c.target, source, from);
            };
            if (banded)
                drawInRowBands(p, c.target, draw);
            else
                draw();
            p.end();
            if (banded) {
                EXPECT_EQ(draws, c.draws);
            }
            drawn[banded] = device;
        }
        EXPECT_EQ(drawn[1], drawn[0]);
    }
}
