// The lock-screen player's views over the real services on manual time, on the design's
// 1512 x 982 canvas.
#pragma once

#include "lockscreen/LockScreenPlayerView.h"
#include "lockscreen/LockScreenState.h"
#include "player/PlayerViewFixture.h"

namespace velmora::test {

class LockScreenViewTest : public PlayerViewTest {
protected:
    LockScreenViewTest() { scene.setSceneRect(QRectF(QPointF(), canvas)); }
    ~LockScreenViewTest() override { scene.clear(); }

    LockScreenPlayerView& make() {
        state.setCanvasSize(canvas);
        view = new LockScreenPlayerView(
            {state, nowPlaying, lyrics, visualizer, settings, &accessibility, playerTime});
        scene.addItem(view);
        settle();
        return *view;
    }
    // Lets the views lay out and every animation end.
    void settle(double seconds = 1.5) {
        processPostedEvents();
        view->boundingRect();
        advance(seconds);
        view->boundingRect();
        processPostedEvents();
    }
    static Lyrics synced() {
        Lyrics found;
        found.isSynced = true;
        found.lines = {{0, "First line"}, {10, "Second line"}, {20, "Third line"}, {30, "Fourth"}};
        return found;
    }
    // A wallpaper as large as the canvas: a blue-to-green gradient.
    SharedImage wallpaper(QSize size = QSize(1512, 982)) {
        auto image = std::make_shared<QImage>(size, QImage::Format_RGB32);
        QPainter p(image.get());
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor(30, 60, 200));
        g.setColorAt(1, QColor(20, 180, 90));
        p.fillRect(QRect(QPoint(), size), g);
        return image;
    }
    QPointF centre(const QRectF& r) const { return r.center(); }

    const QSizeF canvas{1512, 982};
    LockScreenState state{&accessibility, animationClock};
    LockScreenPlayerView* view = nullptr;
};

} // namespace velmora::test
