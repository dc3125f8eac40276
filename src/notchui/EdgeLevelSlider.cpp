/*
 * Draws a vertical level bar and animates its two moving parts, the height of the fill and the
 * swap of the symbol. set stores the new values and starts the animations; draw then reads the
 * current fill height and symbol layers and paints track, fill and glyph inside one capsule clip.
 * drawGlyph reads the same fill height again, so the border between the two glyph colours stays on
 * the fill's edge.
 */
#include "notchui/EdgeLevelSlider.h"

#include "notchui/ActivityContent.h"
#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

const QColor trackColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
const QColor coveredGlyphColor = QColor::fromRgbF(0.32f, 0.32f, 0.32f);

Animation fillSpring() {
    return Animation::spring(0.3, 0.82);
}

} // namespace

EdgeLevelSlider::EdgeLevelSlider(const ActivityEnvironment& env, float level, bool isDimmed,
                                 Glyph glyph, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_env(env)
    , m_level(level)
    , m_isDimmed(isDimmed)
    , m_glyph(glyph)
    , m_previous(glyph)
    , m_fill(fillHeight(level), env.animations)
    , m_replace(env.animations) {
    // No animation here, so the first symbol stands at once instead of replacing an empty one.
    m_replace.set(glyph.symbol, std::nullopt);
    AccessibleItem::declare(this, QAccessible::Slider)
        .value([this] { return accessibilityValue(); })
        .range([this] { return double(m_level) * 100; }, 0, 100, 1)
        .ignoresChildren();
}

double EdgeLevelSlider::fillHeight(double level) {
    // The negated test also sends a level that is not a number to 0. A level of 0.5 gives 77
    // points, and 1.2 is cut to 154.
    if (!(level > 0)) return 0;
    return height * std::min(level, 1.0);
}

QColor EdgeLevelSlider::fillColor(bool isDimmed) {
    return QColor::fromRgbF(1, 1, 1, isDimmed ? 0.5f : 0.95f);
}

QString EdgeLevelSlider::accessibilityValue() const {
    return levelAccessibilityValue(m_level);
}

void EdgeLevelSlider::set(float level, bool isDimmed, Glyph glyph) {
    m_level = level;
    AccessibleItem::of(this)->announceChanges();
    m_isDimmed.set(isDimmed);
    m_fill.set(fillHeight(level), fillSpring());
    const Glyph old = m_glyph.peek();
    if (old.symbol != glyph.symbol) {
        // The leaving layer is drawn with the old symbol's own scale and variable value, so the
        // old glyph is kept before m_glyph is overwritten below.
        m_previous = old;
        const bool reduce = m_env.reduceMotion();
        m_replace.set(glyph.symbol, reduce ? Animation::easeOut(0.16) : Animation::spring(0.3, 1),
                      reduce);
    }
    m_glyph.set(std::move(glyph));
}

void EdgeLevelSlider::drawGlyph(QPainter& painter, const Glyph& glyph, double opacity,
                                double replaceScale) const {
    if (opacity <= 0 || replaceScale <= 0) return;
    const SymbolStyle style(17, QFont::DemiBold, Qt::white, glyph.variableValue);
    const QPainterPath outline = Symbols::shared().path(glyph.symbol, style);
    // Bottom edge 16 above the bar's foot, centred across; a replaced symbol shrinks.
    const QRectF box = outline.boundingRect();
    const double scale = glyph.scale * replaceScale;
    QTransform place;
    // The last call acts first: the outline is centred on the origin, scaled, then moved into
    // place. An outline 20 high gets its centre at 154 - 16 - 10 = 128, so at scale 1 it ends at
    // 138.
    place.translate(width / 2, height - glyphLift - box.height() / 2);
    place.scale(scale, scale);
    place.translate(-box.center().x(), -box.center().y());
    const QPainterPath shape = place.map(outline);

    painter.save();
    painter.setOpacity(painter.opacity() * std::min(1.0, opacity));
    painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.9f));
    // The dark copy shows only where the fill lies behind the glyph.
    const double fill = m_fill.value();
    // This narrows the capsule clip set in draw, and restore lifts it before the next layer.
    painter.setClipRect(QRectF(0, height - fill, width, fill), Qt::IntersectClip);
    painter.fillPath(shape, coveredGlyphColor);
    painter.restore();
}

void EdgeLevelSlider::draw(QPainter& painter) {
    const QRectF bar(0, 0, width, height);
    QPainterPath capsule;
    capsule.addRoundedRect(bar, width / 2, width / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(capsule, Qt::IntersectClip);
    painter.fillRect(bar, trackColor);
    const double fill = m_fill.value();
    painter.fillRect(QRectF(0, height - fill, width, fill), fillColor(m_isDimmed.get()));
    const Glyph& glyph = m_glyph.get();
    m_replace.forEachLayer([&](const SymbolReplace::Layer& layer) {
        drawGlyph(painter, layer.leaving ? m_previous : glyph, layer.opacity, layer.scale);
    });
    painter.restore();
}

} // namespace velmora
