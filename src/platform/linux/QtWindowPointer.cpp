/*
 * Follows the pointer from the Enter and Leave events of marked windows, seen through a filter on
 * the whole application. state() answers from the last window entered, and focusChanged reports a
 * click when a marked window gives up the focus. Both windows are held in QPointers, so one that
 * is destroyed counts as left and unfocused without an event.
 */
#include "platform/linux/QtWindowPointer.h"

#include "platform/linux/QtScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace velmora {

QtWindowPointer::QtWindowPointer(std::function<Point(QPoint)> toGlobal)
    : m_toGlobal(std::move(toGlobal)) {
    if (!m_toGlobal) {
        m_toGlobal = [](QPoint p) {
            QScreen* primary = QGuiApplication::primaryScreen();
            // A 1x1 rectangle stands for the point: with a 1080 high primary at the origin,
            // desktop y 0 becomes 1080 - (0 + 1) = 1079.
            const Rect r =
                QtScreens::toGlobal(QRect(p, QSize(1, 1)), primary ? primary->geometry() : QRect());
            return r.origin;
        };
    }
    qApp->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &QtWindowPointer::focusChanged);
}

QtWindowPointer::~QtWindowPointer() {
    qApp->removeEventFilter(this);
}

bool QtWindowPointer::isTracked(const QObject* object) {
    return object && object->isWindowType() && object->property(trackedProperty).toBool();
}

std::optional<PointerState> QtWindowPointer::state() const {
    if (!m_under) return PointerState{nowhere, false};
    return PointerState{m_toGlobal(QCursor::pos()),
                        QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)};
}

bool QtWindowPointer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Enter || type == QEvent::Leave) && isTracked(watched)) {
        auto* window = static_cast<QWindow*>(watched);
        // A Leave that arrives after the next window's Enter must not clear that newer window.
        if (type == QEvent::Enter)
            m_under = window;
        else if (m_under == window)
            m_under = nullptr;
        // Entering or leaving is the only news of the pointer there is: poll now.
        if (onMotion) onMotion();
    }
    return false;
}

void QtWindowPointer::focusChanged(QWindow* now) {
    const bool lost = m_focused && m_focused != now;
    m_focused = isTracked(now) ? now : nullptr;
    if (lost && onButtonDown) onButtonDown(true);
}

} // namespace velmora
