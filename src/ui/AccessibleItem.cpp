/*
 * Connects drawn graphics items to Qt's accessibility framework. A declaration is a child object
 * of its item and holds functions that are called whenever a client asks, so the interfaces here
 * keep no copy of names, values or states. Qt reaches them through factory(), which wraps views
 * and declared items and starts watching an item when its interface is made. From then on
 * observe() records what the functions return, and a change leads through a queued
 * announceChange() to events sent by send(). The tree is walked afresh on each query, passing
 * through undeclared items and skipping those not shown.
 */
#include "ui/AccessibleItem.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>

namespace velmora {

namespace {

// Slot in QGraphicsItem's data() store, written by setLeaving() and read by isShown().
constexpr int leavingKey = 0x5a11;

// Items faded out completely, or leaving, are not on screen for anybody.
bool isShown(const QGraphicsItem& item) {
    // effectiveOpacity() includes the ancestors' opacity, so an item inside a faded-out group
    // counts as not shown. The leaving mark is read from this item alone; what lies below it drops
    // out because the tree walks stop here.
    return item.isVisible() && item.effectiveOpacity() > 0.001 &&
           !item.data(leavingKey).toBool();
}

// Declared, shown items under `item` (not `item` itself), stopping at each declared one.
void collect(const QGraphicsItem& item, QList<QGraphicsObject*>& out) {
    for (QGraphicsItem* child : item.childItems()) {
        if (!isShown(*child)) continue;
        QGraphicsObject* object = child->toGraphicsObject();
        if (const AccessibleItem* declared = AccessibleItem::of(object)) {
            if (!declared->isHidden()) out.append(object);
            // Stops the walk whether or not the item was added. The descendants of a listed item
            // are its own children, and those of a hidden one must not move up to its parent.
            continue;
        }
        collect(*child, out);
    }
}

QGraphicsView* viewOf(const QGraphicsItem& item) {
    const QGraphicsScene* scene = item.scene();
    // With several views on one scene the first one stands for all, both as accessible parent and
    // for screen positions.
    if (!scene || scene->views().isEmpty()) return nullptr;
    return scene->views().constFirst();
}

// The nearest declared ancestor of `item`, or none.
QGraphicsObject* declaredAncestor(const QGraphicsItem& item) {
    for (QGraphicsItem* p = item.parentItem(); p; p = p->parentItem())
        if (QGraphicsObject* object = p->toGraphicsObject(); AccessibleItem::of(object))
            return object;
    return nullptr;
}

// Maps scene to viewport to screen, rounding outwards to whole pixels. Without a view the result
// is an empty rectangle, which contains no point.
QRect screenRect(const QGraphicsItem& item) {
    const QGraphicsView* view = viewOf(item);
    if (!view) return {};
    const QRect inView = view->viewportTransform().mapRect(item.sceneBoundingRect()).toAlignedRect();
    return inView.translated(view->viewport()->mapToGlobal(QPoint(0, 0)));
}

// One declared item.
class ItemAccessible final : public QAccessibleInterface,
                             public QAccessibleActionInterface,
                             public QAccessibleValueInterface,
                             public QAccessibleTextInterface {
public:
    explicit ItemAccessible(QGraphicsObject* item)
        : m_item(item) {}

    // False once the item is gone, as m_item then reads null. The other methods make the same
    // check and fall back to empty answers.
    bool isValid() const override { return m_item && declaration(); }
    QObject* object() const override { return m_item; }
    QWindow* window() const override {
        const QGraphicsView* view = m_item ? viewOf(*m_item) : nullptr;
        return view ? view->window()->windowHandle() : nullptr;
    }

    // Mirrors the way collect() nests items: the nearest declared ancestor, or the view for an
    // item with none.
    QAccessibleInterface* parent() const override {
        if (!m_item) return nullptr;
        if (QGraphicsObject* ancestor = declaredAncestor(*m_item))
            return QAccessible::queryAccessibleInterface(ancestor);
        QGraphicsView* view = viewOf(*m_item);
        return view ? QAccessible::queryAccessibleInterface(view) : nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        // The list is built anew on each call, so an index is good only until the items change.
        const auto items = children();
        if (index < 0 || index >= items.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(items.at(index));
    }
    int childCount() const override { return int(children().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        // A child that is not a graphics object casts to null, which is not in the list, and gives
        // -1.
        return int(children().indexOf(qobject_cast<QGraphicsObject*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QGraphicsObject* c : children())
            if (screenRect(*c).contains(x, y)) return QAccessible::queryAccessibleInterface(c);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const AccessibleItem* d = declaration();
        if (!d) return {};
        switch (t) {
        case QAccessible::Name: return d->nameText();
        case QAccessible::Description:
        case QAccessible::Help: return d->descriptionText();
        case QAccessible::Value: return d->valueText();
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return m_item ? screenRect(*m_item) : QRect(); }
    QAccessible::Role role() const override {
        const AccessibleItem* d = declaration();
        return d ? d->role() : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const AccessibleItem* d = declaration();
        if (!d || !m_item) {
            s.invalid = true;
            return s;
        }
        // `invisible` is worked out for this item, and `offscreen` follows from it or from having
        // no view.
        s.invisible = !isShown(*m_item) || d->isHidden();
        s.offscreen = s.invisible || !viewOf(*m_item);
        s.disabled = d->isDisabled();
        s.checkable = d->isCheckable();
        s.checked = d->isChecked();
        s.selectable = d->isSelectable();
        s.selected = d->isSelected();
        s.focusable = m_item->flags().testFlag(QGraphicsItem::ItemIsFocusable);
        s.focused = m_item->hasFocus();
        // A text field (a proxied editor) is edited, not read only.
        s.editable = d->role() == QAccessible::EditableText;
        // Marks a value that is only words. A ranged value is left out, and so is an item with an
        // empty value text.
        s.readOnly = !s.editable && !d->valueText().isEmpty() && !d->hasRange();
        return s;
    }

    // The casts matter: each base class sits at its own address inside this object, and the caller
    // treats the returned pointer as exactly the interface it asked for. Null says the item does
    // not offer it, so a plain label has neither actions nor a value.
    void* interface_cast(QAccessible::InterfaceType type) override {
        const AccessibleItem* d = declaration();
        if (!d) return nullptr;
        if (type == QAccessible::ActionInterface && d->hasActions())
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::ValueInterface && d->hasRange())
            return static_cast<QAccessibleValueInterface*>(this);
        // A value that is only words reaches AT-SPI clients as read-only text.
        if (type == QAccessible::TextInterface && d->hasValueText())
            return static_cast<QAccessibleTextInterface*>(this);
        return nullptr;
    }

    // --- actions
    QStringList actionNames() const override {
        const AccessibleItem* d = declaration();
        return d ? d->actionNames() : QStringList();
    }
    void doAction(const QString& name) override {
        if (AccessibleItem* d = declaration()) d->perform(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // --- value
    QVariant currentValue() const override {
        const AccessibleItem* d = declaration();
        const auto v = d ? d->currentValue() : std::nullopt;
        return v ? QVariant(*v) : QVariant();
    }
    // Ignored: a client changes a ranged value through the declared actions, such as those from
    // onIncrement() and onDecrement().
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override {
        const AccessibleItem* d = declaration();
        return d ? QVariant(d->maximum()) : QVariant();
    }
    QVariant minimumValue() const override {
        const AccessibleItem* d = declaration();
        return d ? QVariant(d->minimum()) : QVariant();
    }
    QVariant minimumStepSize() const override {
        const AccessibleItem* d = declaration();
        return d ? QVariant(d->step()) : QVariant();
    }

    // --- the value as read-only text
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString all = text(QAccessible::Value);
        // A negative or too large `end` means the end of the text, and `start` is then held within
        // 0 to `end`. For "Hello", (2, -1) gives "llo" and (3, 1) gives an empty string.
        if (end < 0 || end > all.size()) end = int(all.size());
        start = std::clamp(start, 0, end);
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(text(QAccessible::Value).size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        // No attributes, reported as one run over the whole text.
        return {};
    }

private:
    // Looked up on each use rather than stored, so no pointer to a deleted declaration can be left
    // behind. of() accepts null, which covers a deleted item.
    AccessibleItem* declaration() const { return AccessibleItem::of(m_item.data()); }
    QList<QGraphicsObject*> children() const {
        const AccessibleItem* d = declaration();
        return d ? d->children() : QList<QGraphicsObject*>{};
    }

    // Qt may hold this interface longer than the item lives; the guarded pointer turns null when
    // the item is destroyed.
    QPointer<QGraphicsObject> m_item;
};

// A graphics view: its widgets as Qt exposes them, then the declared items of its scene.
class SceneViewAccessible final : public QAccessibleWidget {
public:
    explicit SceneViewAccessible(QGraphicsView* view)
        : QAccessibleWidget(view, QAccessible::Client) {}

    // Child numbering puts the widgets first and the items after them. child() and indexOfChild()
    // must use the same offset: with 2 widgets and 3 items, index 3 is item 1, and index 5 is past
    // the end.
    int childCount() const override {
        return QAccessibleWidget::childCount() + int(items().size());
    }
    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) return QAccessibleWidget::child(index);
        const auto list = items();
        index -= widgets;
        return index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index))
                                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (auto* item = qobject_cast<QGraphicsObject*>(child->object())) {
            const int i = int(items().indexOf(item));
            // An item outside the list must give -1, not the widget count minus one.
            return i < 0 ? -1 : QAccessibleWidget::childCount() + i;
        }
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Items are tried before widgets because the viewport is itself a child widget covering
        // the same area, and would be found first.
        for (QGraphicsObject* item : items())
            if (screenRect(*item).contains(x, y)) return QAccessible::queryAccessibleInterface(item);
        return QAccessibleWidget::childAt(x, y);
    }

private:
    QList<QGraphicsObject*> items() const {
        auto* view = static_cast<QGraphicsView*>(widget());
        return view ? AccessibleItem::topLevelItems(*view) : QList<QGraphicsObject*>{};
    }
};

// Qt calls this with class names from the object's own class up through its bases, so these two
// keys also catch subclasses. Returning null lets Qt go on looking, which is what happens for an
// item without a declaration.
QAccessibleInterface* factory(const QString& key, QObject* object) {
    if (key == QLatin1String("QGraphicsView"))
        if (auto* view = qobject_cast<QGraphicsView*>(object)) return new SceneViewAccessible(view);
    if (key == QLatin1String("QGraphicsObject")) {
        auto* item = qobject_cast<QGraphicsObject*>(object);
        if (AccessibleItem* declared = AccessibleItem::of(item)) {
            // Being asked for an interface is the sign that a client reads this item, so change
            // tracking starts here and unread items cost nothing.
            declared->watch();
            return new ItemAccessible(item);
        }
    }
    return nullptr;
}

// A local static is built on first use, so it does not depend on the order in which globals are
// set up. Empty means that events go to Qt.
AccessibleItem::Sink& sink() {
    static AccessibleItem::Sink s;
    return s;
}

void installFactory() {
    // Reached both at application start and from each declare(); the flag keeps the factory from
    // being installed twice.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

} // namespace

// Views made before the first declaration are exposed with their items too.
Q_COREAPP_STARTUP_FUNCTION(installFactory)

AccessibleItem::AccessibleItem(QGraphicsObject* item, QAccessible::Role role)
    : QObject(item)
    , m_item(item)
    , m_role(role) {
    // of() finds the declaration by this name, so it must not be changed.
    setObjectName(QStringLiteral("accessible"));
    connect(item, &QGraphicsObject::visibleChanged, this, [this] {
        if (m_watching)
            announce(m_item->isVisible() ? QAccessible::ObjectShow : QAccessible::ObjectHide);
    });
    // A new element is announced once it has settled into its place.
    if (listened())
        QMetaObject::invokeMethod(
            this, [this] { announce(QAccessible::ObjectCreated); }, Qt::QueuedConnection);
}

AccessibleItem::~AccessibleItem() {
    // Both tracking functions capture `this`, so the tracking is ended before the members they use
    // go away.
    m_observation.cancel();
}

AccessibleItem& AccessibleItem::declare(QGraphicsObject* item, QAccessible::Role role) {
    // Also covers an item declared before the application object exists.
    installFactory();
    if (AccessibleItem* existing = of(item)) {
        // A repeated declaration keeps its texts, flags and actions; only the role is replaced.
        // Setters called afterwards overwrite what was there.
        existing->m_role = role;
        return *existing;
    }
    return *new AccessibleItem(item, role);
}

// The class has no meta-object of its own, so the object name is what identifies a declaration; no
// other direct child of an item may be called "accessible". Searching direct children only keeps a
// nested object's declaration from being taken for this one's.
AccessibleItem* AccessibleItem::of(const QObject* object) {
    if (!object) return nullptr;
    return object->findChild<AccessibleItem*>(QStringLiteral("accessible"),
                                              Qt::FindDirectChildrenOnly);
}

// Stores the function without calling it. On a watched item the new text is announced at the next
// look, which announceChanges() can bring about.
AccessibleItem& AccessibleItem::name(Text name) {
    m_name = std::move(name);
    return *this;
}
AccessibleItem& AccessibleItem::name(const QString& name) {
    // The parameter hides the method's name, hence `this->`, and the explicit Text picks the other
    // overload. The string is copied into the function.
    return this->name(Text([name] { return name; }));
}
AccessibleItem& AccessibleItem::description(Text description) {
    m_description = std::move(description);
    return *this;
}
AccessibleItem& AccessibleItem::description(const QString& description) {
    return this->description(Text([description] { return description; }));
}
// Having this function is what makes hasValueText() true and so offers the text interface, even
// while it returns an empty string. It also takes precedence over the number in valueText().
AccessibleItem& AccessibleItem::value(Text value) {
    m_value = std::move(value);
    return *this;
}
AccessibleItem& AccessibleItem::value(const QString& value) {
    return this->value(Text([value] { return value; }));
}
AccessibleItem& AccessibleItem::range(std::function<double()> current, double minimum,
                                      double maximum, double step) {
    // The presence of `current` alone marks the item as having a range; the bounds are passed on
    // as given.
    m_current = std::move(current);
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
    return *this;
}
AccessibleItem& AccessibleItem::checked(Flag checked) {
    // Setting a flag function makes the item checkable, whatever it returns, so "unchecked"
    // differs from "cannot be checked".
    m_checked = std::move(checked);
    return *this;
}
AccessibleItem& AccessibleItem::selected(Flag selected) {
    m_selected = std::move(selected);
    return *this;
}
AccessibleItem& AccessibleItem::disabled(Flag disabled) {
    m_disabled = std::move(disabled);
    return *this;
}
AccessibleItem& AccessibleItem::ignoresChildren(bool ignores) {
    m_ignoresChildren = ignores;
    return *this;
}
AccessibleItem& AccessibleItem::hidden(Flag hidden) {
    m_hidden = std::move(hidden);
    return *this;
}
AccessibleItem& AccessibleItem::onPress(Action action) {
    return this->action(QAccessibleActionInterface::pressAction(), std::move(action));
}
AccessibleItem& AccessibleItem::onIncrement(Action action) {
    return this->action(QAccessibleActionInterface::increaseAction(), std::move(action));
}
AccessibleItem& AccessibleItem::onDecrement(Action action) {
    return this->action(QAccessibleActionInterface::decreaseAction(), std::move(action));
}
AccessibleItem& AccessibleItem::onToggle(Action action) {
    return this->action(QAccessibleActionInterface::toggleAction(), std::move(action));
}
// An onPress() action wins in either order: set earlier, it is found here and kept; set later, it
// replaces the entry in action(). A second onSelect() likewise leaves the first action in place.
AccessibleItem& AccessibleItem::onSelect(Action action) {
    m_selects = true;
    const QString press = QAccessibleActionInterface::pressAction();
    for (const auto& entry : m_actions)
        if (entry.first == press) return *this;
    return this->action(press, std::move(action));
}
// Names stay unique. A known name has its action replaced in place, so declaring again neither
// adds duplicates nor changes the order clients see.
AccessibleItem& AccessibleItem::action(const QString& name, Action action) {
    for (auto& entry : m_actions)
        if (entry.first == name) {
            entry.second = std::move(action);
            return *this;
        }
    m_actions.emplace_back(name, std::move(action));
    return *this;
}

QString AccessibleItem::nameText() const {
    return m_name ? m_name() : QString();
}
QString AccessibleItem::descriptionText() const {
    return m_description ? m_description() : QString();
}
QString AccessibleItem::valueText() const {
    if (m_value) return m_value();
    // A range without its own text is spoken as its number, so 0.5 becomes "0.5".
    return m_current ? QString::number(m_current()) : QString();
}
std::optional<double> AccessibleItem::currentValue() const {
    if (!m_current) return std::nullopt;
    return m_current();
}

bool AccessibleItem::isHidden() const {
    return m_hidden && m_hidden();
}

QStringList AccessibleItem::actionNames() const {
    QStringList names;
    // Matches perform(), which refuses every action while the item is disabled.
    if (isDisabled()) return names;
    for (const auto& entry : m_actions) names << entry.first;
    return names;
}

bool AccessibleItem::perform(const QString& name) {
    if (isDisabled()) return false;
    for (const auto& entry : m_actions)
        if (entry.first == name) {
            // The action may replace this declaration's item; keep a copy to run.
            const Action run = entry.second;
            // Return straight after this call: the action may have destroyed this object and the
            // list being looped over. An empty function still counts as found and gives true.
            if (run) run();
            return true;
        }
    return false;
}

QList<QGraphicsObject*> AccessibleItem::children() const {
    QList<QGraphicsObject*> out;
    // An item that ignores its children reports none, though its descendants may carry
    // declarations.
    if (!m_ignoresChildren) collect(*m_item, out);
    return out;
}

// Does for a whole scene what collect() does below one item. scene->items() lists nested items
// too, so those with a parent are filtered out first; otherwise a nested item would appear here as
// well as under its parent. The roots need their own check because collect() looks at the children
// of an item and not at the item itself.
QList<QGraphicsObject*> AccessibleItem::topLevelItems(const QGraphicsView& view) {
    QList<QGraphicsObject*> out;
    const QGraphicsScene* scene = view.scene();
    if (!scene) return out;
    QList<QGraphicsItem*> roots;
    for (QGraphicsItem* item : scene->items(Qt::AscendingOrder))
        if (!item->parentItem()) roots.append(item);
    for (QGraphicsItem* root : roots) {
        if (!isShown(*root)) continue;
        QGraphicsObject* object = root->toGraphicsObject();
        if (const AccessibleItem* declared = of(object)) {
            if (!declared->isHidden()) out.append(object);
            continue;
        }
        collect(*root, out);
    }
    return out;
}

void AccessibleItem::setLeaving(QGraphicsItem* item, bool leaving) {
    // Only the mark is stored; the item's visibility and opacity stay untouched, and no event is
    // sent.
    if (item) item->setData(leavingKey, leaving);
}

void AccessibleItem::watch() {
    if (m_watching) return;
    // Set before observe() and never cleared, so a second interface for the same item does not
    // start over.
    m_watching = true;
    observe();
}

namespace {
// Packs four states into one number for comparison: bit 0 checked, 1 selected, 2 disabled, 3
// hidden. Checked and disabled give 1 + 4 = 5. announceChange() unpacks the bits by the same
// positions, so the two must change together.
unsigned stateBits(const AccessibleItem& d) {
    return unsigned(d.isChecked()) | unsigned(d.isSelected()) << 1 |
           unsigned(d.isDisabled()) << 2 | unsigned(d.isHidden()) << 3;
}
} // namespace

void AccessibleItem::observe() {
    // Drops the previous tracking, so a single one is in force at a time.
    m_observation.cancel();
    m_observation = withObservationTracking(
        [this] {
            // The texts, number and flags are read inside the tracked function so that the
            // observables behind them are noted. A new value that should be announced must be read
            // here too, and compared in announceChange().
            m_lastName = nameText();
            m_lastValue = valueText();
            m_lastNumber = currentValue();
            m_lastStates = stateBits(*this);
        },
        [this] {
            // Called before the new value is stored: read it on the next turn.
            if (m_pending) return;
            // Several changes in one turn lead to one queued look, which compares only the first
            // and last state. The queued call is tied to `this` and is dropped if the declaration
            // is destroyed first.
            m_pending = true;
            QMetaObject::invokeMethod(this, [this] { announceChange(); }, Qt::QueuedConnection);
        });
}

void AccessibleItem::announceChanges() {
    if (m_watching) announceChange();
}

void AccessibleItem::announceChange() {
    // Cleared first, so that a change from here on can queue another look.
    m_pending = false;
    // The old readings must be copied before observe(), which overwrites them with the new ones
    // and starts tracking again. If nothing differs, nothing is sent.
    const QString name = m_lastName, value = m_lastValue;
    const auto number = m_lastNumber;
    const auto states = m_lastStates;
    observe();
    if (m_lastName != name) announce(QAccessible::NameChanged);
    if (m_lastValue != value || m_lastNumber != number) {
        // A ranged item sends its number, even if just the spoken text changed. One with words
        // sends the text as its value, and also a text update replacing the whole old string from
        // position 0, for clients that read it through the text interface.
        if (m_current) {
            QAccessibleValueChangeEvent event(m_item, m_lastNumber.value_or(0));
            send(event);
        } else {
            QAccessibleValueChangeEvent event(m_item, m_lastValue);
            send(event);
            QAccessibleTextUpdateEvent text(m_item, 0, value, m_lastValue);
            send(text);
        }
    }
    if (m_lastStates != states) {
        QAccessible::State changed;
        // The XOR leaves the bits that differ: from 1 (checked) to 5 (checked and disabled) gives
        // 4, so just `disabled` is set. The event names which states changed, not what they are
        // now; clients read that from state().
        const unsigned diff = *m_lastStates ^ states.value_or(0);
        changed.checked = diff & 1;
        changed.selected = (diff >> 1) & 1;
        changed.disabled = (diff >> 2) & 1;
        changed.invisible = (diff >> 3) & 1;
        QAccessibleStateChangeEvent event(m_item, changed);
        send(event);
    }
}

void AccessibleItem::setSink(Sink s) {
    sink() = std::move(s);
}

bool AccessibleItem::listened() {
    // A sink counts as a listener, so creation events are also queued when no assistive client is
    // active.
    return sink() || QAccessible::isActive();
}

// The events are made on the caller's stack, so a sink must not keep a reference to one after it
// returns.
void AccessibleItem::send(QAccessibleEvent& event) {
    if (sink())
        sink()(event);
    else
        QAccessible::updateAccessibility(&event);
}

// For events that carry nothing beyond their type and the item; value, text and state changes need
// event classes of their own.
void AccessibleItem::announce(int event) {
    QAccessibleEvent e(m_item, QAccessible::Event(event));
    send(e);
}

AccessibleArea::AccessibleArea(QGraphicsItem* parent)
    : QGraphicsObject(parent) {
    // Nothing is painted, and with no mouse buttons accepted, presses go on to the items beneath,
    // such as the one that draws the part.
    setFlag(ItemHasNoContents);
    setAcceptedMouseButtons(Qt::NoButton);
}

void AccessibleArea::setRect(const QRectF& rect) {
    if (rect == m_rect) return;
    // Has to run before m_rect changes, since boundingRect() returns it and the scene needs to
    // know the old area.
    prepareGeometryChange();
    m_rect = rect;
}

// Areas are added and removed at the end, so area i stays the same object for part i and keeps its
// declaration. Going from 5 to 3 deletes the areas at 4 and 3.
void AccessibleArea::keep(QGraphicsItem* parent, std::vector<AccessibleArea*>& areas, int count,
                          const std::function<void(AccessibleArea&, int)>& update) {
    while (int(areas.size()) > count) {
        // Deleting an area takes it out of its parent and scene, and its declaration goes with it.
        // The pointer is then dropped from the list, which must hold no area deleted elsewhere.
        delete areas.back();
        areas.pop_back();
    }
    while (int(areas.size()) < count) areas.push_back(new AccessibleArea(parent));
    // Runs for kept areas as well as new ones, so `update` must cope with an area that is already
    // declared, as declare() does. With a count of 0 it is not called.
    for (int i = 0; i < count; ++i) update(*areas[std::size_t(i)], i);
}

} // namespace velmora
