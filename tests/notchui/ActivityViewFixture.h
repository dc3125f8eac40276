// A scene with manual time and a fake Reduce Motion setting for the activity views,
// and the probes their tests read renders with.
#pragma once

#include "fakes/FakeAccessibility.h"
#include "notchkit/ActivityEnvironment.h"
#include "support/ManualScheduler.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QCoreApplication>
#include <QGraphicsScene>

#include <gtest/gtest.h>

namespace velmora::test {

class ActivityViewTest : public testing::Test {
protected:
    ActivityViewTest() { AnimationClock::setShared(&animations); }
    ~ActivityViewTest() override { AnimationClock::setShared(nullptr); }

    // Moves time on and lets posted relayouts run.
    void settle(double s = 0) {
        QCoreApplication::processEvents();
        if (s > 0) time.advance(s);
        QCoreApplication::processEvents();
    }

    // The scene's `rect` on black (the notch), 2 pixels per point, saved for review.
    QImage render(const QRectF& rect, const QString& name) {
        settle();
        const QImage image = snapshot(scene, rect, scale, Qt::black);
        EXPECT_TRUE(savePng(image, snapshotPath(name)));
        return image;
    }

    // Pixels in `rect` (points) whose colour is close to `color` (alpha taken as given
    // over black).
    static int countNear(const QImage& image, const QRectF& rect, QColor color,
                         int tolerance = 60) {
        const QColor over =
            QColor::fromRgbF(color.redF() * color.alphaF(), color.greenF() * color.alphaF(),
                             color.blueF() * color.alphaF());
        int count = 0;
        const QRect px =
            QRectF(rect.topLeft() * scale, rect.size() * scale).toRect() & image.rect();
        for (int y = px.top(); y <= px.bottom(); ++y)
            for (int x = px.left(); x <= px.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - over.red()) + std::abs(c.green() - over.green()) +
                        std::abs(c.blue() - over.blue()) <
                    tolerance)
                    ++count;
            }
        return count;
    }
    // Pixels brighter than the black background.
    static int ink(const QImage& image, const QRectF& rect) {
        int count = 0;
        const QRect px =
            QRectF(rect.topLeft() * scale, rect.size() * scale).toRect() & image.rect();
        for (int y = px.top(); y <= px.bottom(); ++y)
            for (int x = px.left(); x <= px.right(); ++x)
                if (qGray(image.pixel(x, y)) > 60) ++count;
        return count;
    }

    static constexpr double scale = 2;
    ManualTime time;
    AnimationClock animations{time.scheduler};
    FakeAccessibility accessibility;
    ActivityEnvironment env{animations, time.scheduler, time.clock, &accessibility};
    QGraphicsScene scene;
};

} // namespace velmora::test
