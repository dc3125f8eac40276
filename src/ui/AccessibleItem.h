// What a drawn item is to a screen reader. An item declares itself once, where the view
// builds it: its role, and the label, value, states and actions read live from its own
// state. Every QGraphicsView then exposes the declared items of its scene as accessible
// children (nested as the items are nested; undeclared items are see-through), with their
// bounds on screen, and Qt's AT-SPI bridge hands them on. Nobody keeps a second tree.
//
// While an assistive client reads an item, a change of anything its label, value or
// states read (observables) is announced with Qt's events; showing, hiding and creating
// a declared item are announced too.
#pragma once

#include "core/Observable.h"

#include <QGraphicsObject>
#include <QObject>
#include <QString>
#include <qaccessible_base.h>

#include <functional>
#include <optional>
#include <vector>

class QAccessibleEvent;
class QGraphicsView;

namespace velmora {

class AccessibleItem final : public QObject {
public:
    using Text = std::function<QString()>;
    using Flag = std::function<bool()>;
    using Action = std::function<void()>;

    // Declares `item` (or returns its existing declaration, now with `role`). The
    // declaration belongs to the item and goes with it.
    static AccessibleItem& declare(QGraphicsObject* item, QAccessible::Role role);
    // The declaration of `object`, if it has one.
    static AccessibleItem* of(const QObject* object);

    QGraphicsObject* item() const { return m_item; }
    QAccessible::Role role() const { return m_role; }

    AccessibleItem& name(Text name);
    AccessibleItem& name(const QString& name);
    AccessibleItem& name(const char* name) { return this->name(QString::fromUtf8(name)); }
    AccessibleItem& description(Text description);
    AccessibleItem& description(const QString& description);
    AccessibleItem& value(Text value);
    AccessibleItem& value(const QString& value);
    // A numeric value within bounds (sliders, dials), beside the spoken value text.
    AccessibleItem& range(std::function<double()> current, double minimum, double maximum,
                          double step);
    AccessibleItem& checked(Flag checked);
    AccessibleItem& selected(Flag selected);
    AccessibleItem& disabled(Flag disabled);
    // The item's own declared descendants are not exposed: it is one element.
    AccessibleItem& ignoresChildren(bool ignores = true);
    // Hidden from assistive clients (with everything inside it).
    AccessibleItem& hidden(Flag hidden);

    // Actions; the named ones are Qt's standard names ("Press", "Increase", ...).
    AccessibleItem& onPress(Action action);
    AccessibleItem& onIncrement(Action action);
    AccessibleItem& onDecrement(Action action);
    AccessibleItem& onToggle(Action action);
    // A selection: the item becomes selectable, and "Press" selects it unless it
    // already presses something else.
    AccessibleItem& onSelect(Action action);
    AccessibleItem& action(const QString& name, Action action);

    // --- read by the accessible interfaces
    QString nameText() const;
    QString descriptionText() const;
    QString valueText() const;
    std::optional<double> currentValue() const;
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double step() const { return m_step; }
    bool hasRange() const { return bool(m_current); }
    bool hasValueText() const { return bool(m_value); }
    bool isChecked() const { return m_checked && m_checked(); }
    bool isCheckable() const { return bool(m_checked); }
    bool isSelected() const { return m_selected && m_selected(); }
    bool isSelectable() const { return bool(m_selected) || m_selects; }
    bool isDisabled() const { return m_disabled && m_disabled(); }
    bool isHidden() const;
    bool ignoresChildItems() const { return m_ignoresChildren; }
    bool hasActions() const { return !m_actions.empty(); }
    // The actions offered now (none while disabled).
    QStringList actionNames() const;
    // Runs the named action; false when the item has none of that name or is disabled.
    bool perform(const QString& name);

    // The declared items that are this item's accessible children, in stacking order.
    QList<QGraphicsObject*> children() const;
    // The declared items directly in `view`'s scene (its accessible children).
    static QList<QGraphicsObject*> topLevelItems(const QGraphicsView& view);

    // Marks an item that is on its way off the screen (a transition's leaving child):
    // it and what it holds are no longer exposed, until it is set back.
    static void setLeaving(QGraphicsItem* item, bool leaving = true);

    // Starts announcing changes (done once a client has asked for the item).
    void watch();
    // Announces what changed since the last look, for state that is not observable.
    void announceChanges();

    // Where announcements go: Qt's updateAccessibility, which hands them to the bridge
    // while a client listens. Tests set their own; none restores Qt's.
    using Sink = std::function<void(QAccessibleEvent&)>;
    static void setSink(Sink sink);

private:
    AccessibleItem(QGraphicsObject* item, QAccessible::Role role);
public:
    ~AccessibleItem() override;

private:
    void observe();
    void announce(int event);
    static void send(QAccessibleEvent& event);
    static bool listened();
    void announceChange();

    QGraphicsObject* m_item;
    QAccessible::Role m_role;
    Text m_name, m_description, m_value;
    std::function<double()> m_current;
    double m_minimum = 0, m_maximum = 0, m_step = 0;
    Flag m_checked, m_selected, m_disabled, m_hidden;
    bool m_ignoresChildren = false;
    bool m_selects = false;
    std::vector<std::pair<QString, Action>> m_actions;
    bool m_watching = false;
    bool m_pending = false;
    QString m_lastName, m_lastValue;
    std::optional<double> m_lastNumber;
    std::optional<unsigned> m_lastStates;
    ObservationToken m_observation;
};

// A part of a drawn item that is an element of its own (one dot of a row the row draws):
// an empty item over the part's frame, declared like any other.
class AccessibleArea final : public QGraphicsObject {
public:
    explicit AccessibleArea(QGraphicsItem* parent);
    void setRect(const QRectF& rect);
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    // Keeps `count` areas under `parent` in `areas` (adding or deleting at the end) and
    // lets `update` place and declare each.
    static void keep(QGraphicsItem* parent, std::vector<AccessibleArea*>& areas, int count,
                     const std::function<void(AccessibleArea&, int)>& update);

private:
    QRectF m_rect;
};

} // namespace velmora
