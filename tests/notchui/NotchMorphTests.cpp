#include "notchkit/NotchShape.h"
#include "support/ManualScheduler.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QGraphicsScene>
#include <QPainter>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The notch body filled black, as the surface fills it.
class ShapeItem final : public ObservedItem {
public:
    ShapeItem(QRectF frame, NotchShape shape, AnimationClock& clock)
        : shape(shape, clock)
        , m_frame(frame) {}
    AnimatedValue<NotchShape> shape;

protected:
    QRectF layout() override { return m_frame; }
    void draw(QPainter& p) override { p.fillPath(shape.value().path(m_frame), Qt::black); }

private:
    QRectF m_frame;
};

// Opaque black at a point (in points, at 2 pixels per point).
bool filled(const QImage& image, double x, double y) {
    return qAlpha(image.pixel(int(x * 2), int(y * 2))) > 200;
}
bool clear(const QImage& image, double x, double y) {
    return qAlpha(image.pixel(int(x * 2), int(y * 2))) < 30;
}

} // namespace

TEST(NotchMorph, NotchSpringsIntoTheIslandFrameByFrame) {
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler);
    QGraphicsScene scene;
    const QRectF frame(0, 0, 212, 38);
    const NotchShape notch{6, 10, 0, 0, 2.0 / 3, false, 0};
    const NotchShape island{0, 16, 16, 6, 0.5523, false, 0};
    auto* item = new ShapeItem(frame, notch, clock);
    scene.addItem(item);
    scene.setSceneRect(frame);

    auto shot = [&](const char* name) {
        const QImage image = snapshot(scene, frame);
        EXPECT_TRUE(savePng(image, test::snapshotPath(name)));
        return image;
    };

    const QImage start = shot("0-notch");
    EXPECT_TRUE(filled(start, 4.5, 0.5)); // the flare hangs from the top edge
    EXPECT_TRUE(clear(start, 1.5, 5));    // and curves in to the body
    EXPECT_TRUE(filled(start, 106, 1));   // hanging from the top edge
    EXPECT_TRUE(filled(start, 7, 30));    // straight sides down to the bottom corners

    item->shape.set(island, Animation::spring(0.36, 0.86));
    scheduler.advance(0.08);
    const QImage early = shot("1-early");
    scheduler.advance(0.08);
    const QImage middle = shot("2-middle");
    EXPECT_TRUE(clear(middle, 106, 0.5)); // the body has begun to float
    EXPECT_TRUE(filled(middle, 106, 19));
    EXPECT_NE(early, middle);

    scheduler.advance(2);
    EXPECT_FALSE(item->shape.isAnimating());
    const QImage end = shot("3-island");
    EXPECT_TRUE(clear(end, 106, 2)); // lifted 6 points below the top edge
    EXPECT_TRUE(filled(end, 106, 8));
    EXPECT_TRUE(clear(end, 0.6, 0.3)); // no flare left
    EXPECT_TRUE(clear(end, 2, 8));     // rounded capsule ends
    EXPECT_TRUE(filled(end, 16, 22));
    EXPECT_TRUE(filled(end, 1, 22)); // the capsule spans the whole width at its middle
}
