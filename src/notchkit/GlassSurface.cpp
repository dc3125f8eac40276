/*
 * Paints the notch backdrop and builds the stretchable mask for a glass rim. paint lays
 * translucent black over the shape, then an optional solid band that fades out downward, then a
 * light edge clipped to the shape. The small static functions turn its parameters into opacities
 * and gradient stops. RimMask::make stands apart from paint: it draws an opaque rounded square
 * offscreen and erases a softened smaller one from it.
 */
#include "notchkit/GlassSurface.h"

#include "ui/LayerEffect.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

double GlassSurface::clampedClarity(double clarity) {
    if (!(clarity > 0)) return 0; // NaN counts as 0 too
    return std::min(clarity, 1.0);
}

double GlassSurface::edgeOpacity(bool increasedContrast, bool glass) {
    if (increasedContrast) return 0.5;
    return glass ? 0 : 0.14;
}

std::optional<double> GlassSurface::solidBandEnd(double solidTop) {
    // A top of 0.3 fades out at 0.4, and one of 0.95 stops at 1. Zero, negative and NaN values
    // give no band.
    if (!(solidTop > 0)) return std::nullopt;
    return std::min(solidTop + 0.1, 1.0);
}

void GlassSurface::paint(QPainter& p, const QPainterPath& shape, const QRectF& rect,
                         const Params& params) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Base: no glass material here, so the translucent black it stands in for.
    QColor base(Qt::black);
    // Clarity 0 gives opacity 0.87, 0.5 gives 0.53 and 1 gives 0.19, so the backdrop never
    // vanishes.
    base.setAlphaF(float(fallbackFill(params.clarity)));
    p.fillPath(shape, base);

    if (const auto end = solidBandEnd(params.solidTop)) {
        QLinearGradient band(rect.topLeft(), rect.bottomLeft());
        band.setColorAt(0, Qt::black);
        band.setColorAt(std::min(params.solidTop, 1.0), Qt::black);
        band.setColorAt(*end, Qt::transparent);
        p.fillPath(shape, band);
    }

    if (const double edge = edgeOpacity(params.increasedContrast); edge > 0) {
        // Only the inner half of a 2-point stroke shows.
        p.setClipPath(shape, Qt::IntersectClip);
        QColor white(Qt::white);
        white.setAlphaF(float(edge));
        p.strokePath(shape, QPen(white, 2));
    }
    p.restore();
}

RimMask RimMask::make(double radius, double scale) {
    const double r = std::max(0.0, radius);
    // Radius 10 gives caps of 26 points and a side of 54, which is 108 pixels at scale 2.
    const double cap = r + inset + feather;
    RimMask mask;
    mask.side = 2 * cap + 2;
    mask.centre = cap / mask.side;

    const int pixels = int(std::ceil(mask.side * scale));
    auto blank = [&] {
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };
    const QRectF whole(0, 0, mask.side, mask.side);
    const QRectF inner = whole.adjusted(inset, inset, -inset, -inset);
    const double innerRadius = std::max(0.0, r - inset);
    auto fill = [&](QImage& image, const QRectF& rect, double cornerRadius) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        QPainterPath path;
        path.addRoundedRect(rect, cornerRadius, cornerRadius);
        p.fillPath(path, Qt::black);
    };

    mask.image = blank();
    fill(mask.image, whole, r);

    // The inner shape erases itself and, through its shadow of blur 7, a soft band
    // around it (a blur of b points is a Gaussian of b / 2).
    QImage cut = blank();
    fill(cut, inner, innerRadius);
    QImage shadow = cut;
    gaussianBlur(shadow, feather / 2 * scale);
    {
        // The shadow alone would leave the inner shape's border partly opaque, so the sharp cut
        // follows it and empties the inside.
        QPainter p(&mask.image);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.drawImage(0, 0, shadow);
        p.drawImage(0, 0, cut);
    }
    // Set last: a painter opened on an image with a pixel ratio scales by it already, which would
    // double the scaling in fill.
    mask.image.setDevicePixelRatio(scale);
    return mask;
}

} // namespace velmora
