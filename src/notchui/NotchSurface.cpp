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
    const QPainterPath outline = m_frame().outline();
    // A repaint inside the outline (bars that move in the closed notch) fills its own
    // pixels black, all of them covered, without filling the whole outline to get there.
    if (const auto area = repaintedArea(p)) {
        const QRectF around = area->adjusted(-1, -1, 1, 1);
        if (outline.contains(around)) {
            p.fillRect(around, Qt::black);
            return;
        }
    }
    // The whole outline: row by row on this thread, not handed to the raster engine's.
    fillPathInRowBands(p, outline, Qt::black);
}

} // namespace velmora
