#include "notchui/NotchSurface.h"

#include <QPainter>

namespace velmora {

NotchSurface::NotchSurface(std::function<NotchFrame()> frame, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_frame(std::move(frame)) {
    setAcceptedMouseButtons(Qt::NoButton);
}

void NotchSurface::draw(QPainter& p) {
    p.fillPath(m_frame().outline(), Qt::black);
}

} // namespace velmora
