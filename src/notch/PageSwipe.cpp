/*
 * Turns sideways trackpad scrolls and native swipes into page turns. from() reduces a Qt event to
 * an Event, and uses() takes these in order of arrival, calls turn with +1 or -1 and tells whether
 * the event was consumed. A scroll gesture moves through the states in m_state: begin() decides
 * whether it is tracked or ignored, track() adds up m_travel, and after one turn the rest of the
 * gesture is swallowed. Graphics items can keep sideways swipes for themselves through a name
 * stored on them.
 */
#include "notch/PageSwipe.h"

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QInputDevice>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <cmath>

namespace velmora {

namespace {

// The key under which an item keeps its sideways-swipe name (QGraphicsItem::data).
constexpr int sidewaysSwipeKey = 0x5357; // "SW"

// A mouse wheel step (120 eighths of a degree) counted in points when the device gives
// no pixel deltas.
constexpr double pointsPerWheelStep = 30;

PageSwipe::Phase phaseOf(Qt::ScrollPhase phase) {
    switch (phase) {
    case Qt::ScrollBegin:
        return PageSwipe::Phase::began;
    case Qt::ScrollUpdate:
        return PageSwipe::Phase::changed;
    case Qt::ScrollEnd:
        return PageSwipe::Phase::ended;
    // Momentum gives none here because from() records it in momentumPhase instead.
    case Qt::ScrollMomentum:
    case Qt::NoScrollPhase:
        break;
    }
    return PageSwipe::Phase::none;
}

bool endsGesture(PageSwipe::Phase phase) {
    return phase == PageSwipe::Phase::ended || phase == PageSwipe::Phase::cancelled;
}

} // namespace

void keepsSidewaysSwipes(QGraphicsItem& item, const QString& name) {
    item.setData(sidewaysSwipeKey, name);
}

void releasesSidewaysSwipes(QGraphicsItem& item) {
    // An invalid variant removes the mark. Any stored string, even an empty one, still counts as a
    // mark in sidewaysSwipeName().
    item.setData(sidewaysSwipeKey, QVariant());
}

std::optional<QString> sidewaysSwipeName(const QGraphicsItem& item) {
    const QVariant value = item.data(sidewaysSwipeKey);
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

bool PageSwipe::startsOverExclusion(const QGraphicsView& view, QPointF position) {
    // items() lists only visible items under the point, so a hidden area excludes nothing.
    const QList<QGraphicsItem*> under = view.items(position.toPoint());
    for (const QGraphicsItem* item : under) {
        // The mark is looked for on the parents too, so a child lying over a marked item excludes
        // the swipe as well.
        for (const QGraphicsItem* it = item; it; it = it->parentItem()) {
            if (sidewaysSwipeName(*it)) return true;
        }
    }
    return false;
}

std::optional<PageSwipe::Event> PageSwipe::from(const QEvent& event) {
    if (event.type() == QEvent::NativeGesture) {
        const auto& gesture = static_cast<const QNativeGestureEvent&>(event);
        if (gesture.gestureType() != Qt::SwipeNativeGesture) return std::nullopt;
        Event e;
        e.kind = Event::Kind::swipe;
        // The vertical part is dropped, since a native swipe is judged by its horizontal direction
        // alone.
        e.delta = QPointF(gesture.delta().x(), 0);
        e.position = gesture.position();
        e.timestamp = gesture.timestamp();
        return e;
    }
    if (event.type() != QEvent::Wheel) return std::nullopt;
    const auto& wheel = static_cast<const QWheelEvent&>(event);
    Event e;
    e.kind = Event::Kind::scroll;
    const bool touchpad = wheel.pointingDevice() &&
                          wheel.pointingDevice()->type() == QInputDevice::DeviceType::TouchPad;
    // Only trackpads give pixel deltas or phases (a gesture's first event has no delta).
    e.hasPreciseDeltas =
        !wheel.pixelDelta().isNull() || touchpad || wheel.phase() != Qt::NoScrollPhase;
    // Pixel deltas are used as they are. Angle deltas are scaled so that one wheel step of 120
    // becomes 30 points, and 40 becomes 10.
    e.delta = !wheel.pixelDelta().isNull()
                  ? QPointF(wheel.pixelDelta())
                  : QPointF(wheel.angleDelta()) * (pointsPerWheelStep / 120.0);
    if (wheel.phase() == Qt::ScrollMomentum)
        e.momentumPhase = Phase::changed;
    else
        e.phase = phaseOf(wheel.phase());
    e.isDirectionInverted = wheel.inverted();
    e.position = wheel.position();
    e.timestamp = wheel.timestamp();
    return e;
}

void PageSwipe::begin(const Event& event) {
    // Exclusion is decided once, where the gesture starts; moving onto or off an excluded item
    // later changes nothing.
    m_state = isExcluded && isExcluded(event.position) ? State::ignoring : State::tracking;
    m_travel = QSizeF(0, 0);
}

bool PageSwipe::uses(const Event& event, const std::function<void(int)>& turn) {
    if (event.kind == Event::Kind::swipe) {
        const double dx = event.delta.x();
        // A native swipe is already a finished gesture, so its sign alone turns the page, without
        // the state machine or a distance. One with no horizontal part is left to others.
        if (dx == 0) return false;
        turn(dx > 0 ? -1 : +1);
        return true;
    }
    // Ordinary mouse wheels are left alone, so they never turn pages.
    if (event.kind != Event::Kind::scroll || !event.hasPreciseDeltas) return false;

    const bool phaseless = event.phase == Phase::none && event.momentumPhase == Phase::none;
    // Devices without phases do not say where a gesture starts, so a pause longer than
    // gestureGapMs marks it, as does the first scroll or a timestamp running backward. This must
    // be worked out before m_lastScroll is overwritten below.
    const bool afterGap = !m_lastScroll || event.timestamp < *m_lastScroll ||
                          event.timestamp - *m_lastScroll > gestureGapMs;
    m_lastScroll = event.timestamp;
    if (event.phase == Phase::began || event.phase == Phase::mayBegin || (phaseless && afterGap))
        begin(event);

    switch (m_state) {
    case State::idle:
    case State::ignoring:
        return false;
    case State::tracking:
        return track(event, turn);
    case State::turned:
        // The rest of the gesture is still consumed, its last event included, so one gesture turns
        // one page at most. Without phases no end arrives, and the next begin() after a pause
        // leaves this state.
        if (endsGesture(event.phase) || event.momentumPhase == Phase::ended) m_state = State::idle;
        return true;
    }
    return false;
}

bool PageSwipe::track(const Event& event, const std::function<void(int)>& turn) {
    if (event.momentumPhase != Phase::none) {
        m_state = State::idle; // momentum scrolling never turns a page
        return false;
    }
    // Brings both scroll directions to one sense. Inverted deltas of -20 and plain deltas of +20
    // both add up to negative travel, which turns by +1.
    const double sign = event.isDirectionInverted ? 1 : -1;
    m_travel.rwidth() += event.delta.x() * sign;
    m_travel.rheight() += event.delta.y() * sign;
    const double across = std::abs(m_travel.width());
    const double down = std::abs(m_travel.height());
    // The travel must be long enough and also clearly more sideways than vertical, so a slanted
    // scroll does not turn the page.
    if (across > turnDistance && across > dominance * down) {
        m_state = State::turned;
        turn(m_travel.width() < 0 ? +1 : -1);
        return true;
    }
    // Too much vertical travel makes this a vertical scroll until the next gesture begins. The end
    // test comes second so that a gesture giving up on its last event still returns to idle.
    if (down > verticalGiveUp) m_state = State::ignoring;
    if (endsGesture(event.phase)) m_state = State::idle;
    return false;
}

} // namespace velmora
