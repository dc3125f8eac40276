/*
 * Turns the model's interactive rectangle into a panel item's bounds and hit shape.
 */
#include "notch/NotchHitShape.h"

#include "notch/NotchPanelFrame.h"
#include "notch/NotchViewModel.h"

namespace velmora {

NotchHitShape::NotchHitShape(NotchViewModel& model, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_model(model) {}

QRectF NotchHitShape::layout() {
    const Rect area = m_model.interactiveRect();
    // An empty area gives a null rectangle, skipping the conversion to panel coordinates.
    if (area.isEmpty()) return {};
    return NotchPanelFrame::toPanel(area, m_model.geometry());
}

QPainterPath NotchHitShape::shape() const {
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

} // namespace velmora
