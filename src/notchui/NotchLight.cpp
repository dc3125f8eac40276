#include "notchui/NotchLight.h"

#include "ui/LayerEffect.h"

#include <QPainter>

#include <cmath>

namespace velmora {

namespace {

constexpr double glowBlur = 16;
constexpr double glowDrop = 8;
// Room around the outline for the blurs (three standard deviations of the widest).
constexpr double margin = 3 * glowBlur / 2 + glowDrop;
// Pixels per point of the blurred images: they are soft, so half a pixel per point loses
// nothing visible and makes each blur a quarter of the work.
constexpr double imageScale = 0.5;

// The outline filled, in an image with `margin` around the frame.
QImage filledImage(const NotchFrame& frame, const QColor& color, QPointF& origin) {
    const QRectF bounds = frame.rect().adjusted(-margin, -margin, margin, margin);
    origin = bounds.topLeft();
    QImage image(int(std::ceil(bounds.width() * imageScale)),
                 int(std::ceil(bounds.height() * imageScale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(imageScale, imageScale);
    p.translate(-origin);
    p.fillPath(frame.outline(), color);
    return image;
}

// A rectangle with whole-point edges that lies inside the outline, away from its rounded
// corners and shoulders; empty when none is found.
QRectF hiddenRect(const NotchFrame& frame) {
    const NotchShape& s = frame.shape;
    const double inset = std::max({s.topCornerRadius, s.bottomCornerRadius, s.shoulderRadius}) + 2;
    const QRectF r = frame.rect().adjusted(inset, inset + s.lift, -inset, -inset);
    const QRectF whole(std::ceil(r.left()), std::ceil(r.top()),
                       std::floor(r.right()) - std::ceil(r.left()),
                       std::floor(r.bottom()) - std::ceil(r.top()));
    if (whole.width() <= 0 || whole.height() <= 0 || !frame.outline().contains(whole)) return {};
    return whole;
}

void drawCached(QPainter& p, const QImage& image, QPointF origin) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(origin, QSizeF(image.width() / imageScale, image.height() / imageScale)),
                image);
}

} // namespace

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

void NotchLight::renderShadow(const NotchFrame& frame) {
    if (m_shadowCache && m_shadowCache->frame == frame) return;
    ++m_renders;
    Cache c{{}, {}, frame, Qt::black};
    const QImage shape = filledImage(frame, Qt::black, c.origin);
    c.image = QImage(shape.size(), QImage::Format_ARGB32_Premultiplied);
    c.image.fill(Qt::transparent);
    QPainter p(&c.image);
    // Two drop shadows (0.28, radius 3, down 2; 0.16, radius 10, down 4), then the shape.
    const struct { double opacity, radius, dy; } shadows[] = {{0.28, 3, 2}, {0.16, 10, 4}};
    for (const auto& s : shadows) {
        QImage blurred = shape;
        gaussianBlur(blurred, s.radius / 2 * imageScale);
        p.setOpacity(s.opacity);
        p.drawImage(QPointF(0, s.dy * imageScale), blurred);
    }
    p.setOpacity(1);
    p.drawImage(0, 0, shape);
    p.end();
    m_shadowCache = std::move(c);
}

void NotchLight::renderGlow(const NotchFrame& frame, const QColor& color) {
    if (m_glowCache && m_glowCache->frame == frame && m_glowCache->color == color) return;
    ++m_renders;
    Cache c{{}, {}, frame, color};
    c.image = filledImage(frame, color, c.origin);
    gaussianBlur(c.image, glowBlur / 2 * imageScale);
    c.origin += QPointF(0, glowDrop);
    m_glowCache = std::move(c);
}

void NotchLight::draw(QPainter& p) {
    const NotchFrame frame = m_frame();
    const double shadow = m_shadow.value();
    const double strength = m_strength.value();
    const std::optional<QColor> color = m_color.get();
    const double rim = m_rimStrength.get();
    // The opacity the notch gives its light (it fades with the whole notch).
    const double inherited = p.opacity();

    // The opaque surface above hides what lies well inside the outline: the images are
    // drawn only around it (they are scaled up, so each pixel left out counts).
    p.save();
    if (effectiveOpacity() >= 1) {
        const QRectF hidden = hiddenRect(frame);
        if (!hidden.isEmpty())
            p.setClipRegion(QRegion(layout().toAlignedRect()) - QRegion(hidden.toRect()),
                            Qt::IntersectClip);
    }
    if (shadow > 0.001) {
        renderShadow(frame);
        p.setOpacity(inherited * shadow);
        drawCached(p, m_shadowCache->image, m_shadowCache->origin);
    }
    if (color && strength > 0.001) {
        renderGlow(frame, *color);
        p.setOpacity(inherited * glowOpacity());
        drawCached(p, m_glowCache->image, m_glowCache->origin);
    }
    p.restore();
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
