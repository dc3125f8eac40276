/*
 * Reduces wheel, touchpad and mouse events to calls of `handlers`. Both kinds of Qt wheel event
 * become a Wheel; wheel() passes those with a pixel delta or a phase to precise() as scrolling and
 * reports the others as notches. The mouse events run through press(), dragTo() and release(),
 * which share the press position, the farthest travel and the latest samples.
 */
#include "timer/DialInput.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QWheelEvent>

#include <cmath>

namespace velmora {

namespace {

// Touchpads and free-spinning wheels on X11 often report only angles, in fractions of a
// notch. Those are smooth scrolling: a whole notch (120) becomes one stop's 13 points.
DialInput::Wheel make(QPoint pixel, QPoint angle, Qt::ScrollPhase phase, bool inverted) {
    // An angle of 30 becomes 3.25 points. Angles of 120 or 240 leave the delta null, so without a
    // phase they count as a notch.
    QPointF precise = pixel;
    if (pixel.isNull() && (angle.x() % 120 != 0 || angle.y() % 120 != 0))
        precise = QPointF(angle) * (13.0 / 120);
    return {precise, angle, phase, inverted};
}

} // namespace

DialInput::Wheel DialInput::Wheel::from(const QWheelEvent& event) {
    return make(event.pixelDelta(), event.angleDelta(), event.phase(), event.inverted());
}

DialInput::Wheel DialInput::Wheel::from(const QGraphicsSceneWheelEvent& event) {
    const QPoint angle =
        event.orientation() == Qt::Horizontal ? QPoint(event.delta(), 0) : QPoint(0, event.delta());
    return make(event.pixelDelta(), angle, event.phase(), event.isInverted());
}

DialInput::DialInput(Scheduler& scheduler, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_scheduler(scheduler) {
    setAcceptedMouseButtons(Qt::LeftButton);
}

void DialInput::setSize(QSizeF size) {
    if (size == m_size) return;
    // Qt's scene must hear of the change while boundingRect() still gives the old size, or its
    // index goes stale.
    prepareGeometryChange();
    m_size = size;
}

double DialInput::eventTime() const {
    return toSeconds(m_scheduler.now());
}

void DialInput::wheel(const Wheel& event) {
    if (!handlers) return;
    if (!event.pixelDelta.isNull() || event.phase != Qt::NoScrollPhase) {
        precise(event);
        return;
    }
    const QPoint a = event.angleDelta;
    // The larger axis decides, and x counts reversed: (0, 120) steps by 1 and (120, 0) by -1. Just
    // the sign is used, so 240 is still one step.
    const int d = std::abs(a.y()) > std::abs(a.x()) ? a.y() : -a.x();
    if (d != 0 && handlers->wheelStep) handlers->wheelStep(d > 0 ? 1 : -1);
}

void DialInput::precise(const Wheel& event) {
    // Natural scrolling is the reference: the result is the same whatever the setting.
    const double s = event.inverted ? 1 : -1;
    const double dx = event.pixelDelta.x() * s, dy = event.pixelDelta.y() * s;
    // Horizontal wins a tie. Without inversion, a pixel delta of (0, 10) gives 10 and (10, 0)
    // gives -10.
    const double delta = std::abs(dy) <= std::abs(dx) ? dx : -dy;
    // The handlers are looked up at the time of the call, because the idle timer may fire after
    // they have been cleared.
    auto scroll = [this](double d, Phase p) {
        if (handlers && handlers->scroll) handlers->scroll(d, p);
    };
    switch (event.phase) {
    case Qt::ScrollBegin:
        m_phaselessGesture = false;
        // Otherwise the idle end of an earlier phaseless gesture could fall into this one.
        m_gestureEnd.cancel();
        scroll(delta, Phase::began);
        return;
    case Qt::ScrollUpdate:
        scroll(delta, Phase::changed);
        return;
    case Qt::ScrollMomentum:
        scroll(delta, Phase::momentum);
        return;
    case Qt::ScrollEnd:
        scroll(delta, Phase::ended);
        return;
    case Qt::NoScrollPhase:
        break;
    }
    // A device that reports no phases: the first event begins a gesture and a pause in
    // the input ends it; such devices have no momentum.
    scroll(delta, m_phaselessGesture ? Phase::changed : Phase::began);
    m_phaselessGesture = true;
    // The end carries a delta of 0, since the events before it have already passed on the whole
    // distance.
    m_gestureEnd = m_scheduler.after(gestureIdle, [this, scroll] {
        m_phaselessGesture = false;
        scroll(0, Phase::ended);
    });
}

void DialInput::press(double x, double time) {
    m_dragOrigin = x;
    m_travel = 0;
    m_samples = {{time, x}};
    if (handlers && handlers->drag) handlers->drag(DragBegan{});
}

void DialInput::dragTo(double x, double time) {
    // Keeps the farthest distance, so a drag that returns to its start does not become a tap.
    m_travel = std::max(m_travel, std::abs(x - m_dragOrigin));
    m_samples.push_back({time, x});
    if (m_samples.size() > 6) m_samples.erase(m_samples.begin());
    if (handlers && handlers->drag) handlers->drag(DragChanged{x - m_dragOrigin});
}

void DialInput::release(double x, double time, QPointF local) {
    double velocity = 0;
    // The velocity runs from the oldest of at most six samples to the release: 30 points in 0.05 s
    // give 600. Shorter spans than a millisecond count as 0, which avoids dividing by almost
    // nothing.
    if (!m_samples.empty() && time - m_samples.front().time > 0.001)
        velocity = (x - m_samples.front().x) / (time - m_samples.front().time);
    if (handlers && handlers->drag) handlers->drag(DragEnded{x - m_dragOrigin, velocity});
    if (m_travel < 3 && !tapRegion.isNull() && tapRegion.contains(local) && handlers &&
        handlers->tap)
        handlers->tap();
}

void DialInput::wheelEvent(QGraphicsSceneWheelEvent* event) {
    wheel(Wheel::from(*event));
    event->accept();
}

void DialInput::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Scene coordinates keep the translation right even if the item itself moves during the drag.
    press(event->scenePos().x(), eventTime());
    // If the press were ignored, Qt would not send this item the moves and the release.
    event->accept();
}

void DialInput::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    dragTo(event->scenePos().x(), eventTime());
    event->accept();
}

void DialInput::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    release(event->scenePos().x(), eventTime(), event->pos());
    event->accept();
}

} // namespace velmora
