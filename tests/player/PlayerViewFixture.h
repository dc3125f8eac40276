// The notch's services for real on manual time, a manual animation clock, a scene to put
// the player views in, and helpers to feed records and take pictures.
#pragma once

#include "lyrics/LyricsCache.h"
#include "notch/NotchViewModelFixture.h"
#include "player/PlayerComponents.h"
#include "ui/AnimationClock.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QBuffer>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>

namespace velmora::test {

class PlayerViewTest : public NotchViewModelTest {
protected:
    PlayerViewTest() { AnimationClock::setShared(&animationClock); }
    ~PlayerViewTest() override {
        scene.clear();
        AnimationClock::setShared(nullptr);
    }

    struct Track {
        QString title = QStringLiteral("Song");
        QString artist = QStringLiteral("Band");
        QString album = QStringLiteral("Album");
        bool playing = true;
        double duration = 200;
        double elapsed = 50;
        double secondsAgo = 0; // how old the reading is
        QString bundle = QStringLiteral("music");
        std::optional<QColor> artwork = std::nullopt; // a plain square of this colour
    };
    void deliver(const Track& t) {
        NowPlayingPayload payload;
        payload["title"] = t.title;
        payload["artist"] = t.artist;
        payload["album"] = t.album;
        payload["playing"] = t.playing;
        payload["bundleIdentifier"] = t.bundle;
        payload["durationMicros"] = t.duration * 1e6;
        payload["elapsedTimeMicros"] = t.elapsed * 1e6;
        payload["timestampEpochMicros"] =
            double(time.clock.now().toMSecsSinceEpoch() - qint64(t.secondsAgo * 1000)) * 1000;
        if (t.artwork) {
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(*t.artwork);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            payload["artworkData"] = QString::fromLatin1(png.toBase64());
        }
        nowPlayingSource->deliver(payload);
        if (t.artwork) {
            EXPECT_TRUE(waitUntil([&] { return nowPlaying.artwork() != nullptr; }));
        }
    }

    // Lyrics the controller will find on disk for `t`; waits until it shows them.
    void deliverWithLyrics(const Track& t, const Lyrics& found) {
        LyricsCache::write(lyricsCache.path(), LyricsCache::key(t.title, t.artist, t.album), found,
                           time.clock.now());
        deliver(t);
        EXPECT_TRUE(waitUntil(
            [&] { return std::holds_alternative<LyricsController::Loaded>(lyrics.state()); }));
    }

    // Moves time (and the animations) on, in frames, and lets posted work run.
    void advance(double seconds) {
        processPostedEvents();
        const int frames = std::max(1, int(std::ceil(seconds * 60)));
        for (int i = 0; i < frames; ++i) {
            time.advance(seconds / frames);
            processPostedEvents();
        }
    }

    QImage render(const QRectF& area, const QString& name, double scale = 2) {
        processPostedEvents();
        QImage image = snapshot(scene, area, scale, QColor(Qt::black));
        EXPECT_TRUE(savePng(image, snapshotPath(name)));
        return image;
    }

    // A press and a release at `at` (scene coordinates), as a click delivers them.
    void click(QPointF at) { press(at), release(at); }
    void press(QPointF at) { mouse(QEvent::GraphicsSceneMousePress, at); }
    void moveTo(QPointF at) { mouse(QEvent::GraphicsSceneMouseMove, at); }
    void release(QPointF at) { mouse(QEvent::GraphicsSceneMouseRelease, at); }

    PlayerTime playerTime{time.scheduler, time.clock};
    AnimationClock animationClock{time.scheduler};
    QGraphicsScene scene{0, 0, 600, 400};

private:
    void mouse(QEvent::Type type, QPointF at) {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(at);
        event.setButton(Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        QGraphicsItem* grabber = scene.mouseGrabberItem();
        if (type == QEvent::GraphicsSceneMousePress || !grabber) {
            QCoreApplication::sendEvent(&scene, &event);
            return;
        }
        event.setPos(grabber->mapFromScene(at));
        QCoreApplication::sendEvent(&scene, &event);
    }
};

// The share of pixels in `rect` (image pixels) brighter than `threshold` in any channel.
inline double litShare(const QImage& image, const QRect& rect, int threshold = 80) {
    int lit = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            lit += std::max({c.red(), c.green(), c.blue()}) > threshold;
            ++all;
        }
    return all ? double(lit) / all : 0;
}

} // namespace velmora::test
