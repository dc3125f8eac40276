/*
 * Turns a timer fraction into painted progress. An update() call clamps the fraction and hands it
 * to the item's ProgressStep, which glides to it or jumps. As the animated value presents, its
 * onPresent callback asks for a repaint, and paint() reads the fraction shown at that moment
 * rather than the target. Sizes come separately through setSize(), and the bounding rectangles are
 * derived from them.
 */
#include "timer/TickLayers.h"

#include "timer/TimerColor.h"
#include "ui/LayerEffect.h"
#include "ui/PathTrim.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// NaN needs its own case: std::clamp would return it unchanged, and as NaN never equals itself,
// ProgressStep::set() would take each repeat for a change.
double clamp01(double x) {
    return std::isnan(x) ? 0 : std::clamp(x, 0.0, 1.0);
}

// In a scene, later fractions glide; a fraction given off screen shows at once.
bool animates(const QGraphicsItem& item, const ProgressStep& step) {
    // last() is empty until the first set(), so the first fraction has nothing to glide from.
    return step.last().has_value() && item.scene() != nullptr;
}

} // namespace

// Compares with the last fraction asked for, not the one on screen, so repeating a target during
// its glide leaves the glide alone. m_last starts empty, so even a first fraction equal to the
// initial value counts as a change.
bool ProgressStep::set(double fraction, bool animated) {
    if (m_last == fraction) return false;
    m_last = fraction;
    m_value.set(fraction, animated ? std::optional(Animation::linear(1.0)) : std::nullopt);
    return true;
}

// --- ring

TimerRing::TimerRing(QGraphicsItem* parent, AnimationClock& clock)
    : QGraphicsObject(parent)
    , m_fraction(clock) {
    // The qualified name is needed because the class's own update() hides the one that asks for a
    // repaint.
    m_fraction.onPresent() = [this] { QGraphicsItem::update(); };
}

void TimerRing::setSize(QSizeF size) {
    if (size == m_size) return;
    // Must come before m_size changes, because the scene still needs the old boundingRect() to
    // clear the area it covered.
    prepareGeometryChange();
    m_size = size;
}

void TimerRing::update(double fraction, double lineWidth) {
    // A new width repaints by itself, since the fraction may be unchanged and then presents
    // nothing.
    if (lineWidth != m_lineWidth) {
        m_lineWidth = lineWidth;
        QGraphicsItem::update();
    }
    fraction = clamp01(fraction);
    m_fraction.set(fraction, animates(*this, m_fraction));
}

QPainterPath TimerRing::circle() const {
    // Half the line width stays inside the bounds: a 17 by 17 item with a 2.5 line gives radius
    // 7.25, and the stroke's outer edge lies at 8.5. An item smaller than its line gets radius 0.
    const double radius =
        std::max(0.0, (std::min(m_size.width(), m_size.height()) - m_lineWidth) / 2);
    const QPointF centre(m_size.width() / 2, m_size.height() / 2);
    // The path has to start where the arc starts, or arcTo() would add a joining line that
    // trimming counts as part of the circle.
    QPainterPath path(centre + QPointF(0, -radius));
    // From twelve o'clock, clockwise on screen.
    path.arcTo(QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), 90, -360);
    return path;
}

void TimerRing::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QPainterPath path = circle();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    QPen track(QColor::fromRgbF(1, 1, 1, 0.18f), m_lineWidth, Qt::SolidLine, Qt::FlatCap);
    painter->setPen(track);
    painter->drawPath(path);
    const double shown = m_fraction.shown();
    // Round caps reach past the ends of an arc, so an empty ring draws none at all.
    if (shown <= 0) return;
    QPen arc(TimerColor::light(), m_lineWidth, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(arc);
    painter->drawPath(trimmedPath(path, 0, shown));
}

// --- bar fill

TimerBarFill::TimerBarFill(QGraphicsItem* parent, AnimationClock& clock)
    : QGraphicsObject(parent)
    , m_fraction(clock, 1) {
    // The fraction starts at 1, so the fill has the bar's full width until the first update().
    m_fraction.onPresent() = [this] { QGraphicsItem::update(); };
}

void TimerBarFill::setSize(QSizeF size) {
    if (size == m_size) return;
    prepareGeometryChange();
    m_size = size;
}

void TimerBarFill::update(double fraction) {
    m_fraction.set(clamp01(fraction), animates(*this, m_fraction));
}

double TimerBarFill::fillWidth() const {
    // For a bar 200 wide and 4 high, a fraction of 0.01 gives 2, which is raised to 4; 0.5 gives
    // 100.
    return std::max(m_size.height(), m_size.width() * m_fraction.shown());
}

QRectF TimerBarFill::boundingRect() const {
    return QRectF(QPointF(), m_size).adjusted(-6, -6, 6, 6); // room for the glow
}

void TimerBarFill::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (m_size.isEmpty()) return;
    const QRectF fill(0, 0, fillWidth(), m_size.height());
    const double radius = m_size.height() / 2;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // A soft deep-orange glow around the fill.
    for (int i = 4; i >= 1; --i) {
        // The four shapes overlap, so their alpha of 0.126 builds up inwards: one layer at the
        // outer rim, all four next to the fill, about 0.42 together.
        painter->setBrush(TimerColor::withOpacity(TimerColor::deep(), 0.7 * 0.18));
        painter->drawRoundedRect(fill.adjusted(-i, -i, i, i), radius + i, radius + i);
    }
    // The gradient spans the fill and not the whole bar, so its deep end moves with the fill's
    // right edge.
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0, TimerColor::light());
    gradient.setColorAt(1, TimerColor::deep());
    painter->setBrush(gradient);
    painter->drawRoundedRect(fill, radius, radius);
}

// --- outline

TimerOutlineLayer::TimerOutlineLayer(QGraphicsItem* parent, AnimationClock& clock)
    : QGraphicsObject(parent)
    , m_fraction(clock) {
    m_fraction.onPresent() = [this] { QGraphicsItem::update(); };
    // The outline is decoration over the notch: presses and hovers go to the items under it.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void TimerOutlineLayer::setSize(QSizeF size) {
    if (size == m_size) return;
    prepareGeometryChange();
    m_size = size;
}

std::pair<double, double> TimerOutlineLayer::litRange(double fraction) {
    // A fraction of 0.5 lights 0.25 to 0.75 of the path, 1 lights it all, and 0 gives an empty
    // range that paint() skips.
    return {0.5 - fraction / 2, 0.5 + fraction / 2};
}

void TimerOutlineLayer::update(const NotchShape& shape, double fraction) {
    NotchShape drawn = shape;
    // The stored shape is kept with isOutline off, so shapes differing only in that flag count as
    // equal and paint() can use it directly as the clip body.
    drawn.isOutline = false;
    if (!m_shape || *m_shape != drawn) {
        m_shape = drawn;
        QGraphicsItem::update();
    }
    m_fraction.set(clamp01(fraction), animates(*this, m_fraction));
}

QRectF TimerOutlineLayer::boundingRect() const {
    return QRectF(QPointF(), m_size);
}

void TimerOutlineLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!m_shape || m_size.isEmpty()) return;
    const auto [from, to] = shownRange();
    if (to - from <= 0) return;
    const QRectF bounds(QPointF(), m_size);
    NotchShape outlineShape = *m_shape;
    outlineShape.isOutline = true;
    const QPainterPath lit = trimmedPath(outlineShape.path(bounds), from, to);
    const QPainterPath body = m_shape->path(bounds);

    // Only the inner half of each stroke shows: the notch body is the clip.
    const double scale = std::max(1.0, painter->deviceTransform().m11());
    QImage glow((m_size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    glow.fill(Qt::transparent);
    {
        // The block ends this painter before gaussianBlur() works on the image's pixels.
        QPainter g(&glow);
        g.setRenderHint(QPainter::Antialiasing);
        g.scale(scale, scale);
        g.setPen(QPen(TimerColor::deep(), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawPath(lit);
    }
    // The blur is scaled like the image, so the glow looks equally wide at each scale.
    gaussianBlur(glow, 3 * scale);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(body, Qt::IntersectClip);
    // Multiplying keeps the item's own opacity in effect; the division below undoes only the
    // glow's share before the line is drawn.
    painter->setOpacity(painter->opacity() * 0.6);
    painter->drawImage(bounds, glow);
    painter->setOpacity(painter->opacity() / 0.6);
    painter->setPen(QPen(TimerColor::light(), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(lit);
    painter->restore();
}

} // namespace velmora
