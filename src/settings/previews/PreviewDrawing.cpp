/*
 * Supplies the colours, gradient and paths that miniatures fill, and paints soft shadows. The path
 * helpers only build geometry and leave the painting to the caller. The shadow is drawn into a
 * temporary image at device resolution, blurred there, then placed back in the painter's own
 * coordinates.
 */
#include "settings/previews/PreviewDrawing.h"

#include "ui/LayerEffect.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

const QGradientStops& PreviewWallpaper::stops() {
    static const QGradientStops stops{
        {0.0, QColor::fromRgbF(0.98f, 0.55f, 0.35f)},
        {0.5, QColor::fromRgbF(0.55f, 0.35f, 0.95f)},
        {1.0, QColor::fromRgbF(0.2f, 0.7f, 0.95f)},
    };
    return stops;
}

QLinearGradient PreviewWallpaper::gradient(const QRectF& rect) {
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setStops(stops());
    return g;
}

namespace preview {

QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor soundBarPink() {
    return QColor::fromRgbF(0.95f, 0.4f, 0.7f);
}

QPainterPath capsule(const QRectF& rect) {
    // Half the shorter side makes the ends full semicircles: a 54 x 2.5 bar gets a radius of 1.25.
    const double r = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath bottomRoundedRect(const QRectF& rect, double radius) {
    // Two corners share the width but only one takes up each side's height: radius 8 in a 20 x 6
    // rectangle becomes 6.
    const double r = std::min({radius, rect.width() / 2, rect.height()});
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom() - r);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - r, rect.bottom()));
    path.lineTo(rect.left() + r, rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - r));
    path.closeSubpath();
    return path;
}

void drawShadow(QPainter& painter, const QPainterPath& shape, double dy, double radius,
                double opacity) {
    if (opacity <= 0 || shape.isEmpty()) return;
    // Drawn at the painter's own scale, so the blur is as fine as the picture.
    const QTransform device = painter.deviceTransform();
    // The determinant is an area factor, so its root is the length factor: doubling both axes
    // gives 4, hence 2. Rotation does not affect it.
    const double scale = std::max(1.0, std::sqrt(std::abs(device.determinant())));
    // Room for the blur to fade out before the image's edge cuts it off.
    const double margin = radius * 2 + 2;
    const QRectF area =
        shape.boundingRect().translated(0, dy).adjusted(-margin, -margin, margin, margin);
    QImage image((area.size() * scale).toSize().expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-area.topLeft() + QPointF(0, dy));
        QColor black(Qt::black);
        black.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
        p.fillPath(shape, black);
    }
    // The blur works on image pixels, so the length in points is scaled too: radius 8 at scale 2
    // passes 8.
    gaussianBlur(image, radius / 2 * scale);
    image.setDevicePixelRatio(scale);
    painter.drawImage(area.topLeft(), image);
}

} // namespace preview
} // namespace velmora
