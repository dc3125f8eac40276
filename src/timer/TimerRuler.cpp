/*
 * Lays out and paints a timer scale that slides under a fixed pointer. The static functions do the
 * geometry without touching the item: ticks() turns a fractional stop index into placed ticks,
 * fade() gives their strength near the edges and pointer() builds the triangle. The setters store
 * size, value and dimming and ask for a repaint, and paint() then works everything out again from
 * those three.
 */
#include "timer/TimerRuler.h"

#include "timer/TimerColor.h"
#include "timer/TimerController.h"
#include "ui/TextStyle.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace velmora {

std::vector<TimerRuler::Tick> TimerRuler::ticks(QSizeF scale, double value) {
    const double mid = scale.width() / 2;
    // Half the scale in stops plus two spare, so ticks still reach both edges when `value` lies
    // between stops. A width of 390 gives 195 / 13 + 2 = 17 on each side.
    const int span = int(mid / spacing) + 2;
    const int centre = int(std::lround(value));
    const auto& stops = TimerScale::stops();
    int first = centre - span;
    // Index -1 is the extra tick for 0 minutes. It has no entry in `stops`, hence the special case
    // in the loop.
    if (first < 0) first = -1;
    const int last = std::min(centre + span, int(stops.size()) - 1);
    std::vector<Tick> out;
    for (int i = first; i <= last; ++i) {
        const int minutes = i == -1 ? 0 : stops[std::size_t(i)];
        std::optional<QString> label;
        if (minutes == 0 || TimerScale::labeled().contains(minutes))
            label = TimerScale::label(minutes);
        // The stop under a resting pointer stays lit.
        out.push_back({i, (i - value) * spacing + mid, minutes, value + 0.001 >= i, label});
    }
    return out;
}

// Strength rises in a line from 0 at the edge to 1 a fifth of the way in: for a width of 390, x =
// 39 gives 0.1 / 0.2 = 0.5. An empty width returns 0 before the division.
double TimerRuler::fade(double x, double width) {
    if (width <= 0) return 0;
    const double t = x / width;
    if (t <= 0 || t >= 1) return 0;
    if (t < 0.2) return t / 0.2;
    if (t > 0.8) return (1 - t) / 0.2;
    return 1;
}

QPainterPath TimerRuler::pointer(const QRectF& frame) {
    QPainterPath triangle;
    triangle.moveTo(frame.center().x(), frame.top());
    triangle.lineTo(frame.bottomRight());
    triangle.lineTo(frame.bottomLeft());
    triangle.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(2.5);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Uniting outline and stroke gives one shape, so a translucent brush covers it evenly instead
    // of showing the overlap.
    return triangle.united(stroker.createStroke(triangle)).simplified();
}

TimerRuler::TimerRuler(QGraphicsItem* parent)
    : QGraphicsObject(parent) {}

void TimerRuler::setSize(QSizeF size) {
    if (size == m_size) return;
    // Must come before m_size changes, because boundingRect() is derived from it and the scene
    // needs the old bounds.
    prepareGeometryChange();
    m_size = size;
}

void TimerRuler::setValue(double value) {
    if (value == m_value) return;
    m_value = value;
    update();
}

void TimerRuler::setDimming(double dimming) {
    // Clamping before the comparison means that 1.2 on an already dimmed ruler causes no repaint.
    dimming = std::clamp(dimming, 0.0, 1.0);
    if (dimming == m_dimming) return;
    m_dimming = dimming;
    update();
}

QSizeF TimerRuler::scaleSize() const {
    return {m_size.width(), std::max(0.0, m_size.height() - gap - pointerSize.height())};
}

QRectF TimerRuler::boundingRect() const {
    // The margin of 2 holds the pointer's rounded edge, which reaches 1.25 past its frame.
    return QRectF(QPointF(), m_size).adjusted(-2, -2, 2, 2);
}

void TimerRuler::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QSizeF scale = scaleSize();
    // Lit ticks 1 (0.55 dimmed), unlit ones 0.3 (0.18), the pointer 1 (0.5).
    auto look = [this](double full, double dimmed) {
        // Linear blend between the two looks: a lit tick at half dimming gets 1 + (0.55 - 1) * 0.5
        // = 0.775.
        return TimerColor::withOpacity(TimerColor::light(), full + (dimmed - full) * m_dimming);
    };
    const QColor lit = look(1, 0.55);
    const QColor unlit = look(0.3, 0.18);
    const TextStyle labelStyle{14, QFont::DemiBold, true};
    painter->setRenderHint(QPainter::Antialiasing);
    const double base = painter->opacity();
    for (const Tick& tick : ticks(scale, m_value)) {
        const double shown = fade(tick.x, scale.width());
        if (shown <= 0) continue;
        painter->setOpacity(base * shown);
        const QColor colour = tick.lit ? lit : unlit;
        // Reset for every tick, since drawing a label leaves a pen set that would outline the next
        // bar.
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        const QRectF bar(tick.x - tickWidth / 2, tickTop, tickWidth, scale.height() - tickTop);
        painter->drawRoundedRect(bar, tickWidth / 2, tickWidth / 2);
        if (tick.label) {
            painter->setPen(colour);
            const double w = labelStyle.width(*tick.label);
            // Centres the text on y = 9: with ascent 14 and descent 4 the baseline is 14, so the
            // text spans 0 to 18.
            const double baseline = 9 + (labelStyle.ascent() - labelStyle.descent()) / 2;
            labelStyle.draw(*painter, QPointF(tick.x - w / 2, baseline), *tick.label);
        }
    }
    // Undoes the fade of the last tick drawn, which would otherwise carry over to the pointer.
    painter->setOpacity(base);
    painter->setPen(Qt::NoPen);
    painter->setBrush(look(1, 0.5));
    const QRectF frame(QPointF((m_size.width() - pointerSize.width()) / 2, scale.height() + gap),
                       pointerSize);
    painter->drawPath(pointer(frame));
}

} // namespace velmora
