#include "notchui/NotchSurface.h"

#include "ui/RowBands.h"
#include "ui/ShownGuard.h"

#include <QPainter>

namespace velmora {

NotchSurface::NotchSurface(std::function<NotchFrame()> frame, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_frame(std::move(frame)) {
    setAcceptedMouseButtons(Qt::NoButton);
}

void NotchSurface::draw(QPainter& p) {
    const NotchFrame frame = m_frame();
    // A repaint of a part (bars that move in the closed notch) fills the outline within
    // that part only: its own pixels, all of them covered where it lies inside, without
    // filling the whole outline to get there.
    if (const auto area = repaintedArea(p)) {
        const QRectF around = area->adjusted(-1, -1, 1, 1);
        if (frame.outlineContains(around)) {
            p.fillRect(around, Qt::black);
            return;
        }
        if (!around.contains(frame.rect())) {
            p.fillPath(frame.outlineWithin(around), Qt::black);
            return;
        }
    }
    // The whole outline: row by row on this thread, not handed to the raster engine's.
    fillPathInRowBands(p, frame.outline(), Qt::black);
}

} // namespace velmora
