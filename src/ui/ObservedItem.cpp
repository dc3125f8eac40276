#include "ui/ObservedItem.h"

#include "core/MainThread.h"

#include <QPainter>
#include <QPointer>

namespace velmora {

ObservedItem::ObservedItem(QGraphicsItem* parent)
    : QGraphicsObject(parent) {}

ObservedItem::~ObservedItem() {
    // The scene may still ask for the bounds while it forgets the item; the subclass is
    // gone by now, so the last layout has to do.
    m_layoutValid = true;
    m_layoutObservation.cancel();
    m_paintObservation.cancel();
}

QRectF ObservedItem::boundingRect() const {
    ensureLayout();
    return m_bounds;
}

void ObservedItem::ensureLayout() const {
    if (m_layoutValid) return;
    auto* self = const_cast<ObservedItem*>(this);
    m_layoutObservation.cancel();
    ++m_layouts;
    // The change is announced before the value is stored, so the relayout waits for the
    // next turn of the main loop, when the new value is there to read.
    m_layoutObservation = withObservationTracking([&] { m_bounds = self->layout(); },
                                                  [guard = QPointer<ObservedItem>(self)] {
                                                      postToMain([guard] {
                                                          if (guard) guard->layoutInputsChanged();
                                                      });
                                                  });
    m_layoutValid = true;
}

void ObservedItem::layoutInputsChanged() {
    if (isVisible()) {
        invalidateLayout();
        return;
    }
    m_changedWhileHidden = true;
}

QVariant ObservedItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemVisibleHasChanged && value.toBool() && m_changedWhileHidden) {
        m_changedWhileHidden = false;
        invalidateLayout();
    }
    // Laid out on the next turn, once whoever added it has set it up.
    if (change == ItemSceneHasChanged && scene() && !m_layoutValid)
        postToMain([guard = QPointer<ObservedItem>(this)] {
            if (guard && guard->scene()) guard->ensureLayout();
        });
    return QGraphicsObject::itemChange(change, value);
}

void ObservedItem::invalidateLayout() {
    m_changedWhileHidden = false;
    prepareGeometryChange();
    m_layoutValid = false;
    m_layoutObservation.cancel();
    if (scene()) ensureLayout();
    update();
}

void ObservedItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    drawObserved(*painter);
}

void ObservedItem::drawObserved(QPainter& painter) {
    ensureLayout();
    m_paintObservation.cancel();
    m_paintObservation = withObservationTracking(
        [&] {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            draw(painter);
            painter.restore();
        },
        [guard = QPointer<ObservedItem>(this)] {
            if (guard) guard->paintInputsChanged();
        });
}

} // namespace velmora
