// The fixed desktop gradient behind every settings miniature, and the few fills the
// miniatures share: capsules, squares with rounded corners, rectangles rounded only at
// the bottom, and a soft shadow under a shape.
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace velmora {

struct PreviewWallpaper {
    PreviewWallpaper() = delete;
    // Warm orange, violet, sky blue; evenly spaced; built once.
    static const QGradientStops& stops();
    // From the top-leading to the bottom-trailing corner of `rect`.
    static QLinearGradient gradient(const QRectF& rect);
};

namespace preview {

QColor white(double opacity);
// The sound bars' pink.
QColor soundBarPink();

QPainterPath capsule(const QRectF& rect);
QPainterPath roundedRect(const QRectF& rect, double radius);
// Square top corners, rounded bottom corners (a camera housing).
QPainterPath bottomRoundedRect(const QRectF& rect, double radius);
// A black shadow of `shape` moved `dy` down, blurred by `radius`, at `opacity`.
void drawShadow(QPainter& painter, const QPainterPath& shape, double dy, double radius,
                double opacity);

} // namespace preview
} // namespace velmora
