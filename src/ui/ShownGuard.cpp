/*
 * Ties a motion's pause and resume callbacks to whether its item is on screen. watch() starts
 * clock ticks, a tick that finds the item unseen pauses the motion and stops them, and painted()
 * starts them again. The clock is started only on entering the watching state, and release()
 * returns the guard to idle.
 */
#include "ui/ShownGuard.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPaintEngine>
#include <QPainter>

namespace velmora {

bool isShownOnScreen(const QGraphicsItem& item) {
    if (!item.isVisible() || !item.scene() || item.effectiveOpacity() <= 0) return false;
    // One visible view in a visible window is enough; a scene without views counts as unseen.
    for (const QGraphicsView* view : item.scene()->views())
        if (view->isVisible() && view->window()->isVisible()) return true;
    return false;
}

ShownGuard::ShownGuard(const QGraphicsItem& item, std::function<void()> pause,
                       std::function<void()> resume, AnimationClock& clock)
    : m_item(item)
    , m_pause(std::move(pause))
    , m_resume(std::move(resume))
    , m_clock(clock) {}

ShownGuard::~ShownGuard() {
    m_clock.stop(this);
}

void ShownGuard::watch() {
    if (!isShownOnScreen(m_item)) {
        pause();
        return;
    }
    m_state = State::watching;
    m_clock.start(this);
}

void ShownGuard::release() {
    m_state = State::idle;
    m_clock.stop(this);
}

void ShownGuard::painted() {
    if (m_state != State::paused) return;
    // State and clock are set before the callback, so a release() or watch() made inside it has
    // the last word.
    m_state = State::watching;
    m_clock.start(this);
    m_resume();
}

void ShownGuard::pause() {
    // Calling watch() again while paused and still unseen must not run the pause callback twice.
    const bool wasPaused = m_state == State::paused;
    m_state = State::paused;
    m_clock.stop(this);
    if (!wasPaused) m_pause();
}

bool ShownGuard::tick(Instant) {
    if (m_state != State::watching) return false;
    if (isShownOnScreen(m_item)) return true;
    pause();
    return false;
}

std::optional<QRectF> repaintedArea(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    const QPaintEngine* engine = painter.paintEngine();
    if (!device || !engine || device->devType() != QInternal::Widget) return std::nullopt;
    // A widget's paint event clips the engine to the region it repaints, in the pixels of
    // the window's backing store, which the painter's device transform reaches.
    const QRegion region = engine->systemClip();
    // An empty region means no clip was set, not that nothing is repainted.
    if (region.isEmpty()) return std::nullopt;
    bool invertible = false;
    const QTransform toItem = painter.deviceTransform().inverted(&invertible);
    if (!invertible) return std::nullopt;
    return toItem.mapRect(QRectF(region.boundingRect()));
}

} // namespace velmora
