// A notch view over the real services of the notch fixture, in a scene, on the manual
// animation clock; test-only page items; and pixel probes for its pictures.
#pragma once

#include "notch/NotchEnvironmentFixture.h"
#include "notch/NotchViewModelFixture.h"
#include "notchui/NotchView.h"
#include "notchui/NotchViews.h"
#include "support/TestEnvironment.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QGraphicsScene>
#include <QPainter>

namespace velmora::test {

// A page that fills its place with one flat colour, so a render shows where it is.
class TestPage final : public QGraphicsObject {
public:
    TestPage(QColor colour, QSizeF size)
        : m_colour(colour)
        , m_size(size) {}
    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->fillRect(boundingRect(), m_colour);
    }

private:
    QColor m_colour;
    QSizeF m_size;
};

inline QColor pageColour(NotchViewModel::Page page) {
    switch (page) {
    case NotchViewModel::Page::player:
        return QColor(0, 160, 255);
    case NotchViewModel::Page::calendar:
        return QColor(255, 60, 60);
    case NotchViewModel::Page::shelf:
        return QColor(60, 220, 90);
    default:
        return QColor(230, 230, 60);
    }
}

class NotchViewTest : public NotchViewModelTest {
protected:
    NotchViewTest() {
        AnimationClock::setShared(&animations);
        NotchViews::setPageFactoryForTesting(
            [](NotchViewModel::Page page, const NotchViewContext& c) -> QGraphicsItem* {
                // Taller pages would spill out of the body: the clip keeps them in.
                return new TestPage(pageColour(page), QSizeF(c.size.width(), 400));
            });
    }
    ~NotchViewTest() override {
        delete m_view;
        NotchViews::setPageFactoryForTesting({});
        AnimationClock::setShared(nullptr);
    }

    NotchView& view(NotchGeometry geometry = designDisplay()) {
        delete m_view;
        m_view = nullptr;
        NotchViewModel& m = model(std::move(geometry));
        m_view = new NotchView(m, env.environment, nullptr, animations);
        scene.addItem(m_view);
        m_view->setPos(400, 0);
        return *m_view;
    }
    NotchView& v() { return *m_view; }
    void destroyView() {
        delete m_view;
        m_view = nullptr;
    }

    // Pausing ends the live activity at once.
    void pause() {
        settings.setPauseBehavior(PauseBehavior::immediately);
        play(false);
    }
    // The next turn of the event loop: the view's update and the model's page changes.
    void turn() {
        time.scheduler.runDue();
        processPostedEvents();
    }
    // Runs the animations to their end.
    void settle(double seconds = 3) {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            time.advance(1.0 / 60);
            processPostedEvents();
        }
    }

    // The scene around the notch at 2 pixels per point, saved under `name`.
    QImage shot(const QString& name) {
        processPostedEvents();
        const QImage image = snapshot(scene, QRectF(0, 0, 800, 420));
        EXPECT_TRUE(savePng(image, snapshotPath(name)));
        return image;
    }
    // The pixel at a point of the notch's space (x = 0 is its middle).
    static QColor at(const QImage& image, double x, double y) {
        return image.pixelColor(int((400 + x) * 2), int(y * 2));
    }

    ManualScheduler& frames = time.scheduler;
    AnimationClock animations{time.scheduler};
    TestNotchEnvironment env{accessibility, opener, icons, time.scheduler, time.clock, animations};
    QGraphicsScene scene;

private:
    NotchView* m_view = nullptr;
};

} // namespace velmora::test
