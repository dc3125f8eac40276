#include "support/TestEnvironment.h"
#include "ui/ObservedItem.h"
#include "ui/Snapshot.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

struct State {
    Observable<double> width{40};
    Observable<QColor> colour{QColor(Qt::red)};
    Observable<int> unrelated{0};
};

class Swatch final : public ObservedItem {
public:
    explicit Swatch(State& state)
        : m_state(state) {}
    int layouts = 0, paints = 0;

protected:
    QRectF layout() override {
        ++layouts;
        return QRectF(0, 0, m_state.width.get(), 20);
    }
    void draw(QPainter& p) override {
        ++paints;
        p.fillRect(boundingRect(), m_state.colour.get());
    }

private:
    State& m_state;
};

// A row that places its child at its right end, as views place their buttons.
class Row final : public ObservedItem {
public:
    explicit Row(State& state)
        : m_state(state)
        , m_child(new QGraphicsRectItem(0, 0, 10, 10, this)) {}
    QGraphicsRectItem* child() const { return m_child; }

protected:
    QRectF layout() override {
        const double width = m_state.width.get();
        m_child->setPos(width - 10, 5);
        return QRectF(0, 0, width, 20);
    }
    void draw(QPainter&) override {}

private:
    State& m_state;
    QGraphicsRectItem* m_child;
};

} // namespace

// A layout moves children; the scene must not be left holding a moved child that is
// deleted later (it would read freed memory on the next look at its items). The scene is
// shown in a view, which is when the scene asks for the bounds while it indexes its items.
TEST(ObservedItem, ChildrenMovedByTheLayoutLeaveTheSceneIndexWithTheirItem) {
    for (const bool relayout : {false, true}) {
        SCOPED_TRACE(relayout ? "after a relayout" : "after the first layout");
        State state;
        QGraphicsScene scene(0, 0, 200, 40);
        QGraphicsView view(&scene);
        auto* row = new Row(state);
        scene.addItem(row);
        row->setPos(10, 10);
        test::processPostedEvents();
        snapshot(scene, scene.sceneRect(), 1);
        if (relayout) {
            state.width.set(120);
            test::processPostedEvents();
            snapshot(scene, scene.sceneRect(), 1);
            EXPECT_EQ(row->child()->scenePos(), QPointF(120, 15));
        }
        delete row;
        EXPECT_TRUE(scene.items(scene.sceneRect()).isEmpty());
        const QImage image = snapshot(scene, scene.sceneRect(), 1);
        EXPECT_FALSE(image.isNull());
    }
}

TEST(ObservedItem, RepaintsAndRelaysOutExactlyOnWhatItRead) {
    State state;
    QGraphicsScene scene(0, 0, 100, 40);
    auto* swatch = new Swatch(state);
    scene.addItem(swatch);
    QSignalSpy changed(&scene, &QGraphicsScene::changed);
    auto settle = [&] {
        test::processPostedEvents();
        snapshot(scene, scene.sceneRect(), 1); // paints what is dirty, re-tracking the reads
        changed.clear();
    };
    settle();
    const int paints = swatch->paints, layouts = swatch->layouts;
    EXPECT_GE(paints, 1);

    state.unrelated.set(1);
    test::processPostedEvents();
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(swatch->layouts, layouts);

    state.colour.set(QColor(Qt::blue));
    test::processPostedEvents();
    ASSERT_FALSE(changed.isEmpty()); // a repaint, without a relayout
    EXPECT_EQ(swatch->layouts, layouts);
    settle();

    state.width.set(80);
    test::processPostedEvents();
    EXPECT_EQ(swatch->boundingRect(), QRectF(0, 0, 80, 20));
    EXPECT_EQ(swatch->layouts, layouts + 1);
    EXPECT_FALSE(changed.isEmpty());
    const QImage image = snapshot(scene, scene.sceneRect(), 1);
    EXPECT_EQ(QColor(image.pixel(70, 10)), QColor(Qt::blue));
    EXPECT_GT(swatch->paints, paints);
}

// A hidden item does no work for what changes while it is hidden, and is right when shown.
TEST(ObservedItem, AHiddenItemLaysOutOnlyWhenItShows) {
    State state;
    QGraphicsScene scene(0, 0, 100, 40);
    auto* swatch = new Swatch(state);
    scene.addItem(swatch);
    test::processPostedEvents();
    snapshot(scene, scene.sceneRect(), 1);
    const int layouts = swatch->layouts;

    swatch->hide();
    for (double width : {50, 60, 70}) {
        state.width.set(width);
        test::processPostedEvents();
    }
    snapshot(scene, scene.sceneRect(), 1);
    EXPECT_EQ(swatch->layouts, layouts);

    swatch->show();
    EXPECT_EQ(swatch->boundingRect(), QRectF(0, 0, 70, 20));
    EXPECT_EQ(swatch->layouts, layouts + 1);
    // Shown, it follows again; a hidden parent hides it as well.
    state.width.set(30);
    test::processPostedEvents();
    EXPECT_EQ(swatch->boundingRect(), QRectF(0, 0, 30, 20));

    auto* holder = new QGraphicsRectItem(0, 0, 100, 40);
    scene.addItem(holder);
    swatch->setParentItem(holder);
    holder->hide();
    const int hiddenLayouts = swatch->layouts;
    state.width.set(90);
    test::processPostedEvents();
    EXPECT_EQ(swatch->layouts, hiddenLayouts);
    holder->show();
    EXPECT_EQ(swatch->boundingRect(), QRectF(0, 0, 90, 20));
    const QImage image = snapshot(scene, scene.sceneRect(), 1);
    EXPECT_EQ(QColor(image.pixel(85, 10)), QColor(Qt::red));
}
