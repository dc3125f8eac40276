/*
 * Puts the shelf page into a graphics scene and lets a test drive it by hand. A test usually adds
 * files, makes the page, changes the inputs or sends mouse events, calls settle, and then checks
 * the counters or a rendered image. Time moves only when the scheduler is advanced, so animations
 * end at a known point. The page reads its inputs through functions bound to the fixture's fields,
 * so changing a field after the page exists still reaches it.
 */
#pragma once

#include "ShelfFixture.h"

#include "fakes/FakeUrlOpener.h"
#include "shelf/ShelfPageView.h"
#include "ui/AnimationClock.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>

namespace velmora::test {

// A real shelf store in the test's home, a scene, and the animation clock on the manual
// scheduler.
class ShelfViewFixture : public ShelfFixture {
protected:
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    // Hides the member of the same name in the base fixture, whose now() gives the date.
    AnimationClock clock{scheduler};
    // The initialiser calls makeViewStore, which reads opener, so opener must stay declared above
    // this line.
    std::unique_ptr<ShelfStore> store = makeViewStore();
    QGraphicsScene scene;

    // The page's inputs, as a notch would give them.
    bool dropTargeted = false;
    Observable<bool> dragging{false};
    Observable<std::optional<shelf::AirDropStatus>> airDropStatus;
    Observable<std::optional<DropSide>> dropSide;
    int uses = 0, tookFiles = 0, choices = 0;

    // The shared clock is a global pointer to a member of this object, so the destructor has to
    // reset it before the member is gone.
    ShelfViewFixture() { AnimationClock::setShared(&clock); }
    ~ShelfViewFixture() override {
        // The items go first, while the store and the shared clock they were made with still
        // exist.
        scene.clear();
        AnimationClock::setShared(nullptr);
    }

    std::unique_ptr<ShelfStore> makeViewStore() {
        ShelfPlatform p = platform();
        p.opener = opener;
        return std::make_unique<ShelfStore>(defaults, storage, p);
    }

    ShelfPageView::Inputs inputs() {
        // The functions are matched by position, so their order must follow the fields of Inputs.
        return {[this] { return dropTargeted; },
                [this] { return dragging.get(); },
                [this] { return dropSide.get(); },
                [this] { return airDropStatus.get(); },
                [this] { ++uses; },
                [this] { ++tookFiles; },
                [this] { ++choices; }};
    }
    ShelfPageView* makePage() {
        auto* page = new ShelfPageView(*store, inputs());
        // The scene takes ownership, so the returned pointer is valid only until the scene is
        // cleared.
        scene.addItem(page);
        settle();
        return page;
    }

    // Lets relayouts run and every animation finish.
    void settle(double secondsToRun = 2) {
        // Handling one round of events can post more, hence three passes. Bounds are read in
        // between, so that anything this triggers is handled in the same pass.
        for (int i = 0; i < 3; ++i) {
            processPostedEvents();
            for (QGraphicsItem* item : scene.items())
                item->boundingRect();
            processPostedEvents();
        }
        // Steps of one frame at 60 per second, about 120 for the default 2 seconds. With 0 only
        // the layout is settled and animations stay where they are.
        for (double t = 0; t < secondsToRun; t += 1.0 / 60)
            scheduler.advance(1.0 / 60);
        processPostedEvents();
    }

    // Files named `names` on the shelf, the first name newest.
    void addFiles(const QStringList& names) {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << url(makeFile(name));
        // One call for all names keeps their order; adding them one by one would reverse it.
        store->add(urls, false);
    }

    static void mouse(QGraphicsItem& item, QEvent::Type type, QPointF at,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The event goes straight to the item without hit testing, so it arrives even if another
        // item lies on top. The point is in the item's own coordinates.
        QGraphicsSceneMouseEvent event(type);
        event.setPos(at);
        event.setScenePos(item.mapToScene(at));
        event.setScreenPos(item.mapToScene(at).toPoint());
        // Qt separates the button that caused an event from those still held: a move has no cause
        // but the left button held, a release is the reverse.
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        event.setModifiers(modifiers);
        item.scene()->sendEvent(&item, &event);
    }
    static void click(QGraphicsItem& item, QPointF at,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        mouse(item, QEvent::GraphicsSceneMousePress, at, modifiers);
        mouse(item, QEvent::GraphicsSceneMouseRelease, at, modifiers);
    }

    // The scene around `rect` at 2 pixels per point on the notch's black.
    QImage render(const QRectF& rect, const QString& name) {
        const QImage image = snapshot(scene, rect, 2, Qt::black);
        savePng(image, snapshotPath(name));
        return image;
    }

public:
    // The colour at a scene point of an image rendered from `rect`.
    static QColor probe(const QImage& image, const QRectF& rect, QPointF at) {
        // Undoes the offset and the scale used by render: for a rect starting at (10, 20), the
        // scene point (15, 22) is pixel (10, 4). The point must lie inside the rect.
        const QPointF p = (at - rect.topLeft()) * 2;
        return image.pixelColor(int(p.x()), int(p.y()));
    }
};

} // namespace velmora::test
