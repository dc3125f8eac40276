// The accessible tree as a screen reader reads it, for tables in view tests: one line per
// element, "Role 'Name' = value [Actions] {states}", indented two spaces a level.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QMetaEnum>
#include <QStringList>

namespace velmora::test {

inline QString accessibleLine(QAccessibleInterface* e) {
    QString line = QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(e->role()));
    line += QStringLiteral(" '%1'").arg(e->text(QAccessible::Name));
    const QString value = e->text(QAccessible::Value);
    if (!value.isEmpty()) line += QStringLiteral(" = ") + value;
    if (QAccessibleActionInterface* actions = e->actionInterface())
        if (!actions->actionNames().isEmpty())
            line += QStringLiteral(" [%1]").arg(actions->actionNames().join(QLatin1Char(',')));
    QStringList states;
    const QAccessible::State s = e->state();
    if (s.selected) states << QStringLiteral("selected");
    if (s.checked) states << QStringLiteral("checked");
    if (s.disabled) states << QStringLiteral("disabled");
    if (!states.isEmpty()) line += QStringLiteral(" {%1}").arg(states.join(QLatin1Char(',')));
    return line;
}

// The declared elements under `root` (root itself left out), depth first; the widgets a
// view holds (viewport, scroll bars) are skipped.
inline QStringList accessibleTree(QAccessibleInterface* root, int depth = 0) {
    QStringList out;
    if (!root) return out;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child || !child->object() || child->object()->isWidgetType()) continue;
        out << QString(depth * 2, QLatin1Char(' ')) + accessibleLine(child);
        out << accessibleTree(child, depth + 1);
    }
    return out;
}

// The first element named `name` under `root`, depth first.
inline QAccessibleInterface* findAccessible(QAccessibleInterface* root, const QString& name) {
    if (!root) return nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child) continue;
        if (child->text(QAccessible::Name) == name) return child;
        if (QAccessibleInterface* found = findAccessible(child, name)) return found;
    }
    return nullptr;
}

inline void accessiblePress(QAccessibleInterface* e, const QString& action) {
    if (e && e->actionInterface()) e->actionInterface()->doAction(action);
}

} // namespace velmora::test

namespace velmora::test {

// The line of one drawn item, as accessibleTree() writes it; empty when undeclared.
inline std::string accessibleLineOf(QObject* item) {
    QAccessibleInterface* e = QAccessible::queryAccessibleInterface(item);
    return e ? accessibleLine(e).toStdString() : std::string();
}

} // namespace velmora::test
