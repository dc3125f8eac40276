// A timer, its settings, fake sounds and haptics and manual time for the timer views.
#pragma once

#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeHaptics.h"
#include "fakes/FakeSoundEngine.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "timer/DialClicks.h"
#include "timer/TimerController.h"
#include "ui/AnimationClock.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>

#include <gtest/gtest.h>

namespace velmora::test {

class TimerViewTest : public testing::Test {
protected:
    void SetUp() override {
        AnimationClock::setShared(&animations);
        sounds.waitUntilPrepared();
    }
    void TearDown() override { AnimationClock::setShared(nullptr); }

    // Moves time on in 20 ms steps (whole milliseconds, as the manual clock keeps them),
    // laying out what changed after each step as a view's repaint would.
    void advance(double s) {
        const int steps = int(std::lround(s / 0.02));
        for (int i = 0; i < steps; ++i) {
            time.clock.set(time.clock.now().addMSecs(20));
            time.scheduler.advance(0.02);
            layOut();
        }
    }
    void layOut() {
        processPostedEvents();
        for (QGraphicsItem* item : scene.items())
            item->boundingRect();
    }
    QImage render(const QRectF& area, const QString& name, double scale = 2) {
        layOut();
        const QImage image =
            snapshot(scene, area, scale, Qt::black).convertToFormat(QImage::Format_ARGB32);
        savePng(image, snapshotPath(name));
        return image;
    }
    // The sizes of the sounds played, in order: 3840 tick, 4320 major tick, 9600 latch,
    // 7200 release.
    std::vector<std::size_t> played() const {
        std::vector<std::size_t> out;
        for (const auto& p : soundLog->plays)
            out.push_back(p.samples->size());
        return out;
    }

    ManualTime time;
    AnimationClock animations{time.scheduler};
    PreferenceDomain defaults;
    AppSettings settings{defaults};
    TimerController timer{time.scheduler, time.clock, defaults};
    std::shared_ptr<SoundEngineLog> soundLog = std::make_shared<SoundEngineLog>();
    DialSounds sounds{time.scheduler,
                      [l = soundLog] { return std::make_unique<FakeSoundEngine>(l); }};
    FakeHaptics haptics;
    DialFeedback feedback{sounds, haptics};
    QGraphicsScene scene;
};

// Pixel helpers: colour at a point in points (the image is at `scale` pixels per point).
inline QColor pixel(const QImage& image, QPointF at, double scale = 2) {
    return image.pixelColor(int(at.x() * scale), int(at.y() * scale));
}
inline bool isOrange(const QColor& c) {
    // Amber or deep orange, also dimmed on black.
    return c.red() > 60 && c.green() > c.red() * 0.3 && c.green() < c.red() * 0.85 &&
           c.blue() < c.green();
}

} // namespace velmora::test
