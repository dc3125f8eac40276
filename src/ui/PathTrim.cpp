/*
 * Cuts a stretch out of a path by flattening its subpaths to polygons, summing their segment
 * lengths, then walking them again and keeping what lies between two distances.
 */
#include "ui/PathTrim.h"

#include <QLineF>

#include <algorithm>

namespace velmora {

QPainterPath trimmedPath(const QPainterPath& path, double from, double to) {
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    QPainterPath out;
    if (to <= from) return out;
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    double total = 0;
    for (const QPolygonF& polygon : polygons)
        for (qsizetype i = 1; i < polygon.size(); ++i)
            total += QLineF(polygon[i - 1], polygon[i]).length();
    // With subpaths 30 and 10 long, 0.5 to 1 becomes 20 to 40: the last 10 of the first, then the
    // whole second.
    const double start = from * total, end = to * total;
    double walked = 0;
    for (const QPolygonF& polygon : polygons) {
        bool drawing = false;
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QLineF segment(polygon[i - 1], polygon[i]);
            const double length = segment.length();
            const double a = walked, b = walked + length;
            walked = b;
            // Zero-length segments must go, since both cuts below divide by the length.
            if (b < start || a > end || length <= 0) continue;
            const QPointF p0 = segment.pointAt(std::max(0.0, (start - a) / length));
            const QPointF p1 = segment.pointAt(std::min(1.0, (end - a) / length));
            // Each subpath reached opens with its own moveTo, so gaps between subpaths stay
            // undrawn.
            if (!drawing) out.moveTo(p0);
            out.lineTo(p1);
            drawing = true;
        }
    }
    return out;
}

} // namespace velmora
