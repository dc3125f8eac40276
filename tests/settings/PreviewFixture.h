// Manual time, a fake Reduce Motion setting, a settings store and a scene for the
// settings previews, with the probes their tests read renders with.
#pragma once

#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeAccessibility.h"
#include "settings/previews/PreviewEnvironment.h"
#include "settings/previews/PreviewItem.h"
#include "support/ManualScheduler.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QCoreApplication>
#include <QGraphicsScene>

#include <gtest/gtest.h>

namespace velmora::test {

class PreviewTest : public testing::Test {
protected:
    PreviewTest() {
        AnimationClock::setShared(&animations);
        PreviewEnvironment::setShared(env);
    }
    ~PreviewTest() override {
        PreviewEnvironment::setShared({});
        AnimationClock::setShared(nullptr);
    }

    // Moves time on and lets posted relayouts and observers run.
    void settle(double s = 0) {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (s > 0) time.advance(s);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Moves time on in small steps, so animations and observers follow as on screen.
    void play(double s, double step = 1.0 / 60) {
        for (double done = 0; done < s - 1e-9; done += step)
            settle(std::min(step, s - done));
    }

    // Puts `item` in the scene at `size`.
    template <class Item>
    Item* show(Item* item, QSizeF size) {
        scene.addItem(item);
        item->setSize(size);
        settle();
        return item;
    }

    // The item's `size` at 2 pixels per point on `background`, saved for review.
    QImage render(PreviewItem& item, const QString& name, QColor background = Qt::white) {
        settle();
        const QSizeF s = item.size();
        const QImage image = snapshot(scene, QRectF(item.scenePos(), s), scale, background);
        EXPECT_TRUE(savePng(image, snapshotPath(name)));
        return image;
    }
    static QColor at(const QImage& image, QPointF point) {
        return image.pixelColor((point * scale).toPoint());
    }
    static bool isBlack(QColor c, int tolerance = 24) {
        return c.red() < tolerance && c.green() < tolerance && c.blue() < tolerance;
    }

    static constexpr double scale = 2;
    ManualTime time;
    AnimationClock animations{time.scheduler};
    FakeAccessibility accessibility;
    PreviewEnvironment env{&animations, &time.scheduler, &time.clock, &accessibility};
    PreferenceDomain domain;
    AppSettings settings{domain};
    QGraphicsScene scene;
};

} // namespace velmora::test
