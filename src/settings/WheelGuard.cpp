#include "settings/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QScrollBar>
#include <QWidget>

namespace velmora {

namespace {

// Set on a control that the user gave the focus, cleared when the program gives it; the
// wheel asks it only while the control still has the focus.
constexpr const char* wheelChosenProperty = "velmoraWheelChosen";

} // namespace

WheelGuard* WheelGuard::install(QAbstractScrollArea* area) {
    return new WheelGuard(area);
}

WheelGuard::WheelGuard(QAbstractScrollArea* area)
    : QObject(area) {
    // The viewport holds the content; a content widget set later is its child too.
    watch(area->viewport());
}

bool WheelGuard::takesWheel(const QWidget* widget) {
    if (!widget) return false;
    if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    // A scroll bar of a text field or list inside the content scrolls, as it should.
    return qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget);
}

bool WheelGuard::isChosen(const QWidget* widget) {
    return widget && widget->property(wheelChosenProperty).toBool();
}

// A pop-up takes the focus when the wheel merely passes over it (Qt::WheelFocus): that
// would count as the user's choice. Clicks and Tab still give it the focus.
static void refuseFocusByWheel(QWidget* widget) {
    if (WheelGuard::takesWheel(widget) &&
        (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}

void WheelGuard::watch(QWidget* widget) {
    widget->installEventFilter(this);
    refuseFocusByWheel(widget);
    for (QObject* child : widget->children())
        if (child->isWidgetType()) watch(static_cast<QWidget*>(child));
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
            watch(static_cast<QWidget*>(child));
        break;
    case QEvent::Polish:
        // A widget added while it was still being constructed is known for what it is only
        // now.
        refuseFocusByWheel(widget);
        break;
    case QEvent::FocusIn:
        // Each focus the control gets says anew whether it was the user's doing; until
        // then the wheel asks whether it still has the focus.
        if (takesWheel(widget)) {
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason:
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                widget->setProperty(wheelChosenProperty, true);
                break;
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason:
                // Back from another window or the control's own pop-up: as it was (a window
                // that first shows focuses its first control so, and that is no choice).
                break;
            default:
                widget->setProperty(wheelChosenProperty, false);
                break;
            }
        }
        break;
    case QEvent::Wheel:
        if (takesWheel(widget) &&
            !(widget->isEnabled() && widget->hasFocus() && isChosen(widget))) {
            // Left to the parents, up to the scroll area.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace velmora
