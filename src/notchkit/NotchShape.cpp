/*
 * Builds the notch and the island from one fixed sequence of lines and corners, so the outline can
 * morph between them. path first clamps the parameters to the rectangle, then walks from the top
 * left down, along the bottom and up the right side. The sign of the shoulder value decides
 * whether the top corners flare outward or round inward.
 */
#include "notchkit/NotchShape.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// One corner as a cubic: each control point sits at fraction k of the way from its own
// end point towards the corner's reference point.
void corner(QPainterPath& path, QPointF end, QPointF reference, double k) {
    // With k at 0 the cubic is a straight cut; near 0.55 it is close to a quarter circle.
    const QPointF start = path.currentPosition();
    path.cubicTo(start + (reference - start) * k, end + (reference - end) * k, end);
}

} // namespace

QPainterPath NotchShape::path(const QRectF& r) const {
    const double t = std::max(0.0, topCornerRadius);
    const double left = r.left() + t;
    const double right = r.right() - t;
    const double w = right - left;
    const double top = r.top() + std::min(r.height(), std::max(0.0, lift));
    const double halfW = std::max(0.0, w) / 2;
    const double bodyH = std::max(0.0, r.bottom() - top);
    // Flare 6 without shoulders gives -6: the top edge reaches 6 points beyond the body, out to
    // the rectangle's side. Flare 0 with shoulder 20 gives 20, if the body is at least 40 high and
    // wide.
    const double s = std::min(bodyH / 2, std::min(halfW, shoulderRadius - t));
    const double a = std::abs(s);
    const double rem = bodyH - a;
    // The bottom corners get only the height the top ones leave over.
    const double b =
        (bottomCornerRadius <= 0 || rem <= 0) ? 0 : std::min({bottomCornerRadius, halfW, rem});
    const double k = roundness <= 0 ? 0 : std::min(roundness, 1.0);
    const double straightTop = w / 2 - std::max(s, 0.0);
    const double g = (cameraGap > 0 && straightTop > 0) ? std::min(cameraGap, straightTop) : 0;
    const bool openTop = isOutline && s > 0;
    const double midX = (left + right) / 2;
    const double bottom = r.bottom();

    QPainterPath p;
    if (openTop) {
        p.moveTo(midX - g, top);
        p.lineTo(left + s, top);
    } else {
        p.moveTo(left + s, top);
    }
    corner(p, {left, top + a}, {left, top}, k);
    p.lineTo(left, bottom - b);
    corner(p, {left + b, bottom}, {left, bottom}, k);
    p.lineTo(right - b, bottom);
    corner(p, {right, bottom - b}, {right, bottom}, k);
    p.lineTo(right, top + a);
    corner(p, {right - s, top}, {right, top}, k);
    if (openTop)
        p.lineTo(midX + g, top);
    else if (!isOutline)
        p.closeSubpath();
    return p;
}

} // namespace velmora
