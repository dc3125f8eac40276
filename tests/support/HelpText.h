// The help text (tooltip) shown over a widget, as its label draws it: for tests that a
// see-through view does not make the help texts over it see-through too.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QToolTip>
#include <QWidget>

namespace velmora::test {

inline QImage helpText(QWidget* widget) {
    QToolTip::showText(widget->mapToGlobal(widget->rect().center()), QStringLiteral("Help text"),
                       widget);
    QImage image;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible()) image = top->grab().toImage();
    QToolTip::hideText();
    QCoreApplication::processEvents();
    return image;
}

} // namespace velmora::test
