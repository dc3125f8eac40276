#include "status/EdgeBlobShape.h"

#include "notchkit/NotchShape.h"

#include <QTransform>

namespace velmora {

QPainterPath EdgeBlobShape::path(const QRectF& r) const {
    NotchShape notch;
    notch.topCornerRadius = ear;
    notch.bottomCornerRadius = corner;
    notch.roundness = 2.0 / 3;
    // The notch's width runs along the screen edge, its depth into the screen.
    const QPainterPath upright = notch.path(QRectF(0, 0, r.height(), r.width()));
    // Leading swaps x and y (a mirror image); trailing turns by a quarter.
    const QTransform onSide = edge == Edge::leading ? QTransform(0, 1, 1, 0, r.left(), r.top())
                                                    : QTransform(0, 1, -1, 0, r.right(), r.top());
    return onSide.map(upright);
}

} // namespace velmora
