#include "notchui/NotchLight.h"

#include "ui/LayerEffect.h"
#include "ui/RowBands.h"
#include "ui/ShownGuard.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr double glowBlur = 16;
constexpr double glowDrop = 8;
// Room around the outline for the blurs (three standard deviations of the widest).
constexpr double margin = 3 * glowBlur / 2 + glowDrop;
// Pixels per point the blurs run at: the layers are soft, so half a pixel per point loses
// nothing visible and makes each blur a sixteenth of the work at 2x.
constexpr double blurScale = 0.5;

// Whole pixels for a length that is meant to be whole (a size divided and multiplied back).
int pixels(double length) {
    return int(std::ceil(length - 1e-6));
}

// The outline filled, at blurScale, in an image with `margin` around the frame.
QImage filledImage(const NotchFrame& frame, const QColor& color, QPointF& origin) {
    const QRectF bounds = frame.rect().adjusted(-margin, -margin, margin, margin);
    origin = bounds.topLeft();
    QImage image(pixels(bounds.width() * blurScale), pixels(bounds.height() * blurScale),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(blurScale, blurScale);
    p.translate(-origin);
    p.fillPath(frame.outline(), color);
    return image;
}

// The soft part of a layer at blurScale: for the shadow its two drop shadows (0.28,
// radius 3, down 2; 0.16, radius 10, down 4), for the glow the blurred outline.
QImage softImage(NotchLight::Layer layer, const NotchFrame& frame, const QColor& color,
                 QPointF& origin) {
    if (layer == NotchLight::Layer::glow) {
        QImage glow = filledImage(frame, color, origin);
        gaussianBlur(glow, glowBlur / 2 * blurScale);
        return glow;
    }
    const QImage shape = filledImage(frame, Qt::black, origin);
    QImage image(shape.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const struct { double opacity, radius, dy; } shadows[] = {{0.28, 3, 2}, {0.16, 10, 4}};
    for (const auto& s : shadows) {
        QImage blurred = shape;
        gaussianBlur(blurred, s.radius / 2 * blurScale);
        p.setOpacity(s.opacity);
        p.drawImage(QPointF(0, s.dy * blurScale), blurred);
    }
    return image;
}

// The smallest frame of `shape` whose layer image can be sliced: the middle column and
// row lie farther than the blurs reach from every corner, flare and shoulder.
QSizeF sliceableSize(const NotchShape& s) {
    const double t = std::max(0.0, s.topCornerRadius);
    const double shoulder = std::abs(s.shoulderRadius - t);
    const double bottom = std::max(0.0, s.bottomCornerRadius);
    const double across = t + std::max(shoulder, bottom);
    return {2 * (across + margin) + 2, std::max(0.0, s.lift) + shoulder + bottom + 2 * margin + 2};
}

// The margin in whole pixels at `scale`.
QPoint marginPixels(QPointF scale) {
    return {pixels(margin * scale.x()), pixels(margin * scale.y())};
}

// One axis of the slicing: which pixels of the image go where on the target.
struct Slice {
    int from = 0, to = 0;   // the image's pixels [from, to)
    int at = 0, length = 0; // the target's pixels [at, at + length)
    bool stretched = false;
};

// The image's `extent` pixels placed from `at`, its pixel `cut` stretched over `extra`
// more (none: placed as it is).
std::vector<Slice> slices(int extent, int at, int cut, int extra) {
    if (extra <= 0) return {{0, extent, at, extent, false}};
    return {{0, cut, at, cut, false},
            {cut, cut + 1, at + cut, extra + 1, true},
            {cut + 1, extent, at + cut + extra + 1, extent - cut - 1, false}};
}

// The slices' parts whose image pixels lie in [from, to): clear pixels elsewhere leave
// the target as it is.
std::vector<Slice> within(const std::vector<Slice>& all, int from, int to) {
    std::vector<Slice> parts;
    for (const Slice& s : all) {
        if (s.stretched) {
            if (s.from >= from && s.from < to) parts.push_back(s);
            continue;
        }
        const int lo = std::max(s.from, from), hi = std::min(s.to, to);
        if (lo < hi) parts.push_back({lo, hi, s.at + lo - s.from, hi - lo, false});
    }
    return parts;
}

} // namespace

QImage NotchLight::layerImage(Layer layer, const NotchFrame& frame, const QColor& color,
                              QPointF scale, QPointF* origin) {
    const QRectF r = frame.rect();
    const QPoint m = marginPixels(scale);
    QImage image(pixels(r.width() * scale.x()) + 2 * m.x(),
                 pixels(r.height() * scale.y()) + 2 * m.y(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(m);
    p.scale(scale.x(), scale.y());
    p.translate(-r.topLeft());
    QPointF softOrigin;
    const QImage soft = softImage(layer, frame, color, softOrigin);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only the soft part's ink is grown: the clear pixels around it grow to clear ones.
    // Its clear edge of two pixels is all that smoothing reads at the part's edges.
    const QRect ink = inkedRect(soft, 2);
    const QRectF softTarget(softOrigin + QPointF(ink.topLeft()) / blurScale,
                            QSizeF(ink.size()) / blurScale);
    drawInRowBands(p, softTarget, [&] { p.drawImage(softTarget, soft, ink); });
    if (layer == Layer::shadow) {
        // The outline itself over its shadows, sharp.
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(frame.outline(), Qt::black);
    }
    if (origin) {
        *origin = r.topLeft() - QPointF(m.x() / scale.x(), m.y() / scale.y());
        if (layer == Layer::glow) *origin += QPointF(0, glowDrop);
    }
    return image;
}

NotchLight::NotchLight(std::function<NotchFrame()> frame, QGraphicsItem* parent,
                       AnimationClock& clock)
    : ObservedItem(parent)
    , m_frame(std::move(frame))
    , m_strength(0, clock)
    , m_shadow(0, clock) {
    // Never takes the pointer: clicks and drops go to the notch beneath.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

double NotchLight::strengthTarget() const {
    return m_inputs.color ? m_inputs.intensity : 0;
}

double NotchLight::shadowTarget() const {
    return m_inputs.castsShadow && !m_inputs.isUnderGlass ? 1 : 0;
}

double NotchLight::glowOpacity() const {
    return displayedStrength() * (m_inputs.isUnderGlass ? 0.25 : 0.6);
}

void NotchLight::setInputs(const Inputs& inputs) {
    // The notch passes its inputs at every update; the same ones change nothing drawn.
    if (m_hasInputs && inputs == m_inputs) return;
    const double oldStrength = strengthTarget();
    const double oldShadow = shadowTarget();
    const bool first = !m_hasInputs;
    m_inputs = inputs;
    m_hasInputs = true;
    m_color.set(inputs.color);
    m_rimStrength.set(strengthTarget());
    if (first) {
        m_strength.set(strengthTarget());
        m_shadow.set(shadowTarget());
        update();
        return;
    }
    if (strengthTarget() != oldStrength) m_strength.set(strengthTarget(), inputs.fade);
    if (shadowTarget() != oldShadow) m_shadow.set(shadowTarget(), inputs.fade);
    update();
}

QRectF NotchLight::layout() {
    const NotchFrame f = m_frame();
    return f.rect().adjusted(-margin, -margin, margin, margin);
}

const NotchLight::Cache& NotchLight::cached(std::optional<Cache>& cache, Layer layer,
                                            const NotchFrame& frame, QSize size, QPointF scale,
                                            const QColor& color) {
    if (cache && cache->shape == frame.shape && cache->size == size && cache->scale == scale &&
        cache->color == color)
        return *cache;
    ++m_renders;
    NotchFrame small = frame;
    small.width = size.width() / scale.x();
    small.height = size.height() / scale.y();
    QImage image = layerImage(layer, small, color, scale);
    const QRect ink = inkedRect(image, 2);
    cache = Cache{std::move(image), ink, frame.shape, size, scale, color};
    return *cache;
}

// Draws a layer in nine slices (one when the frame is no larger than its image's frame),
// in the screen's pixels when the painter only scales and moves. `covered`: the opaque
// surface hides the body, so the slices that only stretch its inside are left out.
void NotchLight::drawLayer(QPainter& p, std::optional<Cache>& cache, Layer layer,
                           const NotchFrame& frame, const QColor& color, double opacity,
                           bool covered) {
    const QTransform toPixels = p.deviceTransform(); // the screen's density included
    const bool inPixels =
        toPixels.type() <= QTransform::TxScale && toPixels.m11() > 0 && toPixels.m22() > 0;
    const QPointF scale = inPixels ? QPointF(toPixels.m11(), toPixels.m22()) : QPointF(1, 1);
    const QTransform toTarget = inPixels ? toPixels : QTransform();
    const QPointF drop(0, layer == Layer::glow ? glowDrop : 0);

    const QRectF placed = toTarget.mapRect(frame.rect().translated(drop));
    const int left = qRound(placed.left()), top = qRound(placed.top());
    const int width = qRound(placed.right()) - left, height = qRound(placed.bottom()) - top;
    if (width <= 0 || height <= 0) return;
    const QSizeF least = sliceableSize(frame.shape);
    const QSize size(std::min(width, pixels(least.width() * scale.x())),
                     std::min(height, pixels(least.height() * scale.y())));
    const Cache& layerCache = cached(cache, layer, frame, size, scale, color);
    const QImage& image = layerCache.image;
    const QRect& ink = layerCache.ink;
    const QPoint m = marginPixels(scale);
    const auto columns =
        within(slices(image.width(), left - m.x(), m.x() + size.width() / 2, width - size.width()),
               ink.left(), ink.right() + 1);
    const auto rows = within(
        slices(image.height(), top - m.y(), m.y() + size.height() / 2, height - size.height()),
        ink.top(), ink.bottom() + 1);

    // The body's inside, a pixel in from its edges, on the target.
    const NotchShape& s = frame.shape;
    const QRectF bodyRect =
        frame.rect().adjusted(std::max(0.0, s.topCornerRadius), std::max(0.0, s.lift),
                              -std::max(0.0, s.topCornerRadius), 0);
    const QRect inside = toTarget.mapRect(bodyRect).toAlignedRect().adjusted(1, 1, -1, -1);

    p.save();
    if (inPixels) {
        const double density = p.device()->devicePixelRatio();
        p.setWorldTransform(QTransform::fromScale(1 / density, 1 / density));
    }
    // Stretched slices are even along their stretch, so the nearest pixel is exact; outside
    // the pixel grid the painter smooths.
    p.setRenderHint(QPainter::SmoothPixmapTransform, !inPixels);
    p.setOpacity(opacity);
    for (const Slice& row : rows)
        for (const Slice& column : columns) {
            QRect target(column.at, row.at, column.length, row.length);
            QRect source(column.from, row.from, column.to - column.from, row.to - row.from);
            if (covered && (row.stretched || column.stretched)) {
                if (row.stretched && column.stretched) continue; // all inside
                // A stretched middle crosses the body: only its ends outside it show.
                const bool across = column.stretched; // a column of rows
                const int lo = across ? target.top() : target.left();
                const int hi = across ? target.bottom() + 1 : target.right() + 1;
                const int inLo = across ? inside.top() : inside.left();
                const int inHi = across ? inside.bottom() + 1 : inside.right() + 1;
                const int src = across ? source.top() : source.left();
                for (const auto& [a, b] :
                     {std::pair{lo, std::min(hi, inLo)}, std::pair{std::max(lo, inHi), hi}}) {
                    if (b <= a) continue;
                    QRect t = target, sr = source;
                    if (across) {
                        t.setTop(a), t.setBottom(b - 1);
                        sr.setTop(src + a - lo), sr.setBottom(src + b - lo - 1);
                    } else {
                        t.setLeft(a), t.setRight(b - 1);
                        sr.setLeft(src + a - lo), sr.setRight(src + b - lo - 1);
                    }
                    drawInRowBands(p, t, [&] { p.drawImage(t, image, sr); });
                }
                continue;
            }
            drawInRowBands(p, target, [&] { p.drawImage(target, image, source); });
        }
    p.restore();
}

void NotchLight::draw(QPainter& p) {
    const NotchFrame frame = m_frame();
    const double shadow = m_shadow.value();
    const double strength = m_strength.value();
    const std::optional<QColor> color = m_color.get();
    const double rim = m_rimStrength.get();
    // The opacity the notch gives its light (it fades with the whole notch).
    const double inherited = p.opacity();
    // The opaque surface above hides what lies inside the outline.
    const bool covered = effectiveOpacity() >= 1;
    // Nothing of the light shows in a repaint inside the covered outline.
    if (const auto area = repaintedArea(p);
        covered && area && frame.outlineContains(area->adjusted(-1, -1, 1, 1)))
        return;

    if (shadow > 0.001)
        drawLayer(p, m_shadowCache, Layer::shadow, frame, Qt::black, inherited * shadow, covered);
    if (color && strength > 0.001)
        drawLayer(p, m_glowCache, Layer::glow, frame, *color, inherited * glowOpacity(), covered);
    if (color && rim > 0) {
        // A 2-point stroke clipped to the outline: its inner point shows, brightening
        // towards the bottom edge.
        p.setOpacity(inherited);
        const QPainterPath outline = frame.outline();
        const QRectF box = outline.boundingRect();
        QLinearGradient g(box.topLeft(), box.bottomLeft());
        QColor start = *color, end = *color;
        start.setAlphaF(0);
        end.setAlphaF(float(std::clamp(0.9 * rim, 0.0, 1.0)));
        g.setColorAt(0, start);
        g.setColorAt(0.45, start);
        g.setColorAt(1, end);
        p.setClipPath(outline);
        p.strokePath(outline, QPen(QBrush(g), 2));
    }
}

} // namespace velmora
