/*
 * Checks that graphics items declared through AccessibleItem reach a screen reader as a tree under
 * the view, with names, values, states, actions and change events. Each test builds the same small
 * scene and reads it through Qt's accessibility interfaces, as a client would. The declared
 * callbacks read and write the scene's observables, so a test can change an observable and look
 * for the effect in the interface, or run an action and look for it in the observable.
 */
#include "support/TestEnvironment.h"
#include "ui/AccessibleItem.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The smallest item that can be declared: it has a fixed rectangle and paints nothing, so what a
// client sees comes from the declaration and the item's geometry.
class PlainBox final : public QGraphicsObject {
public:
    explicit PlainBox(QRectF rect, QGraphicsItem* parent = nullptr)
        : QGraphicsObject(parent)
        , m_rect(rect) {}
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    QRectF m_rect;
};

QStringList childNames(QAccessibleInterface* parent) {
    QStringList out;
    // The view may have children of its own besides declared items; these and null children are
    // skipped, so the lists hold just what was declared.
    for (int i = 0; i < parent->childCount(); ++i)
        if (QAccessibleInterface* c = parent->child(i); c && c->object() &&
                                                        AccessibleItem::of(c->object()))
            out << c->text(QAccessible::Name);
    return out;
}

// A small scene: an undeclared group holding a button and a level slider, a label
// whose parts are ignored, a list with two selectable rows, and a hidden note.
struct ItemTree {
    // Declared before the view, so the view is destroyed first and never outlives the scene it
    // shows.
    QGraphicsScene scene{0, 0, 300, 200};
    QGraphicsView view{&scene};
    Observable<double> level{0.5};
    Observable<int> selectedRow{0};
    Observable<bool> off{false};
    int presses = 0;
    // The items are plain pointers because the scene owns those added to it, and each parent owns
    // its children.
    PlainBox* group = new PlainBox({0, 0, 300, 200});
    PlainBox* button = new PlainBox({0, 0, 40, 20}, group);
    PlainBox* slider = new PlainBox({0, 0, 100, 10}, group);
    PlainBox* label = new PlainBox({0, 0, 80, 20});
    PlainBox* labelPart = new PlainBox({0, 0, 10, 10}, label);
    PlainBox* list = new PlainBox({0, 0, 100, 60});
    PlainBox* rows[2] = {new PlainBox({0, 0, 100, 30}, list), new PlainBox({0, 30, 100, 30}, list)};
    PlainBox* note = new PlainBox({0, 0, 10, 10});

    ItemTree() {
        // Without a frame, and at the scene's own size, scene and viewport coordinates agree. The
        // screen positions in the tests rely on this.
        view.setFrameStyle(0);
        view.resize(300, 200);
        scene.addItem(group);
        scene.addItem(label);
        scene.addItem(list);
        scene.addItem(note);
        button->setPos(10, 10);
        slider->setPos(10, 100);
        label->setPos(200, 10);
        // State is passed as callbacks, so a later change of an observable shows without declaring
        // the item again. They capture this, so the tree has to stay where it was built.
        AccessibleItem::declare(button, QAccessible::Button)
            .name("Go")
            .disabled([this] { return off.get(); })
            .onPress([this] { ++presses; });
        // The level runs from 0 to 1 but is exposed as 0 to 100, so a step of 0.1 moves the value
        // by 10.
        AccessibleItem::declare(slider, QAccessible::Slider)
            .name("Volume")
            .value([this] { return QString("%1 percent").arg(qRound(level.get() * 100)); })
            .range([this] { return level.get() * 100; }, 0, 100, 1)
            .onIncrement([this] { level.set(level.peek() + 0.1); })
            .onDecrement([this] { level.set(level.peek() - 0.1); });
        AccessibleItem::declare(label, QAccessible::StaticText)
            .name("Hello")
            .value(QStringLiteral("Velmora"))
            .ignoresChildren();
        // Declared like the others, so it is missing from the tree only because its parent ignores
        // its children.
        AccessibleItem::declare(labelPart, QAccessible::Graphic).name("part");
        AccessibleItem::declare(list, QAccessible::List).name("Rows");
        for (int i = 0; i < 2; ++i)
            AccessibleItem::declare(rows[i], QAccessible::ListItem)
                .name(QString("Row %1").arg(i + 1))
                .selected([this, i] { return selectedRow.get() == i; })
                .onSelect([this, i] { selectedRow.set(i); });
        AccessibleItem::declare(note, QAccessible::StaticText).name("Note");
        // Hidden only after it is declared, so the test can bring it in later with show() alone.
        note->hide();
    }
};


} // namespace

TEST(AccessibleItem, TheViewExposesDeclaredItemsAsNestedChildren) {
    ItemTree f;
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&f.view);
    ASSERT_NE(view, nullptr);
    // The group is see-through, the label's part is ignored, the hidden note is left out.
    EXPECT_EQ(childNames(view), (QStringList{"Go", "Volume", "Hello", "Rows"}));
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(f.label);
    EXPECT_EQ(label->childCount(), 0);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.list);
    EXPECT_EQ(childNames(list), (QStringList{"Row 1", "Row 2"}));
    // A list at the top of the scene has the view itself as its parent.
    EXPECT_EQ(list->parent(), view);
    EXPECT_EQ(list->child(1)->parent(), list);
    // The index is compared with that of the last child instead of a fixed number, as the view may
    // count children that were not declared.
    EXPECT_EQ(view->indexOfChild(list), view->indexOfChild(view->child(view->childCount() - 1)));
    EXPECT_EQ(list->indexOfChild(list->child(1)), 1);

    // Showing the note brings it in; hiding a container takes its rows away.
    f.note->show();
    EXPECT_EQ(childNames(view).last(), "Note");
    // Full transparency counts as hidden, just as hide() does, and the rows go with their
    // container.
    f.list->setOpacity(0);
    EXPECT_FALSE(childNames(view).contains("Rows"));
}

TEST(AccessibleItem, RolesTextsStatesAndBoundsOnScreen) {
    ItemTree f;
    // Positions on screen need a view that is shown.
    f.view.show();
    auto* slider = QAccessible::queryAccessibleInterface(f.slider);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Value), "50 percent");
    const QPoint origin = f.view.viewport()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(slider->rect(), QRect(origin + QPoint(10, 100), QSize(100, 10)));
    // The point is 5 in from the slider's corner at (10, 100). The group covers it too, but is
    // undeclared and so is not the answer.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&f.view)->childAt(origin.x() + 15,
                                                                       origin.y() + 105),
              slider);

    auto* label = QAccessible::queryAccessibleInterface(f.label);
    ASSERT_NE(label->textInterface(), nullptr) << "a value in words reads as text";
    EXPECT_EQ(label->textInterface()->text(0, -1), "Velmora");
    EXPECT_TRUE(label->state().readOnly);
    // The label's value is words, so it has no numeric interface beside the text one.
    EXPECT_EQ(label->valueInterface(), nullptr);

    auto* row2 = QAccessible::queryAccessibleInterface(f.rows[1]);
    EXPECT_TRUE(row2->state().selectable);
    EXPECT_FALSE(row2->state().selected);
    // Row 0 is selected at first. The row's state follows the observable at the next reading,
    // without an event loop turn.
    f.selectedRow.set(1);
    EXPECT_TRUE(row2->state().selected);
}

TEST(AccessibleItem, ActionsRunAndADisabledItemOffersNone) {
    ItemTree f;
    auto* button = QAccessible::queryAccessibleInterface(f.button);
    ASSERT_NE(button->actionInterface(), nullptr);
    EXPECT_EQ(button->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.presses, 1);
    f.off.set(true);
    EXPECT_TRUE(button->state().disabled);
    EXPECT_TRUE(button->actionInterface()->actionNames().isEmpty());
    // A client may still call an action that is no longer listed, so the disabled button has to
    // ignore it as well: the count stays at 1.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.presses, 1);

    auto* slider = QAccessible::queryAccessibleInterface(f.slider);
    ASSERT_NE(slider->valueInterface(), nullptr);
    slider->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // One step up from 50; the two steps down that follow lead through 50 to 40.
    EXPECT_DOUBLE_EQ(slider->valueInterface()->currentValue().toDouble(), 60);
    EXPECT_EQ(slider->valueInterface()->maximumValue().toDouble(), 100);
    slider->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    slider->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(slider->text(QAccessible::Value), "40 percent");

    // Pressing a row selects it.
    QAccessible::queryAccessibleInterface(f.rows[1])
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    // The rows declare onSelect and no onPress, so the press action has to fall back on selecting.
    EXPECT_EQ(f.selectedRow.peek(), 1);
}

TEST(AccessibleItem, ChangesAreAnnouncedOnceAClientReadsTheItem) {
    ItemTree f;
    std::vector<QAccessible::Event> events;
    // Collects the types of the events in a local vector instead of sending them to the platform.
    AccessibleItem::setSink([&](QAccessibleEvent& e) { events.push_back(e.type()); });

    // Not yet read by anybody: nothing is said.
    f.level.set(0.7);
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty());

    // Asking for an item's interface is what marks it as read; from here on its changes are
    // announced.
    QAccessible::queryAccessibleInterface(f.slider);
    QAccessible::queryAccessibleInterface(f.button);
    f.level.set(0.8);
    f.level.set(0.9); // two changes before the next turn make one announcement
    QCoreApplication::processEvents();
    EXPECT_EQ(events, std::vector{QAccessible::ValueChanged});

    events.clear();
    f.off.set(true);
    QCoreApplication::processEvents();
    f.button->hide();
    // The state change waits for the event loop, but hiding is announced at once: no events are
    // processed after hide().
    EXPECT_EQ(events, (std::vector{QAccessible::StateChanged, QAccessible::ObjectHide}));

    // A new item is announced once it is in place.
    events.clear();
    // The parent puts the new item straight into the scene. Nobody has asked for its interface,
    // yet its creation is announced.
    auto* extra = new PlainBox({0, 0, 5, 5}, f.group);
    AccessibleItem::declare(extra, QAccessible::Button).name("New");
    QCoreApplication::processEvents();
    EXPECT_EQ(events, std::vector{QAccessible::ObjectCreated});

    // The sink refers to the local vector, which is destroyed before the item tree, so it must be
    // removed before the test ends.
    AccessibleItem::setSink(nullptr);
}
