#include "ui/SymbolReplace.h"

#include <QPainter>

#include <algorithm>

namespace velmora {

namespace {

const Animation replaceSpring = Animation::spring(0.3, 0.75);
const Animation replaceFade = Animation::easeInOut(0.2);

} // namespace

SymbolReplace::SymbolReplace(AnimationClock& clock)
    : m_progress(1, clock) {}

void SymbolReplace::set(const QString& name, bool animated, bool reduceMotion) {
    if (name == m_name) return;
    const bool first = m_name.isEmpty();
    m_previous = std::exchange(m_name, name);
    m_reduceMotion = reduceMotion;
    m_progress.set(0);
    m_progress.set(1, animated && !first ? std::optional(reduceMotion ? replaceFade : replaceSpring)
                                         : std::nullopt);
}

void SymbolReplace::draw(QPainter& painter, QPointF centre, const SymbolStyle& style) const {
    const double progress = m_progress.value();
    const auto drawAt = [&](const QString& name, double opacity, double scale) {
        if (name.isEmpty() || opacity <= 0 || scale <= 0) return;
        painter.save();
        painter.setOpacity(painter.opacity() * std::min(1.0, opacity));
        painter.translate(centre);
        painter.scale(scale, scale);
        Symbols::shared().draw(painter, name, QPointF(), style);
        painter.restore();
    };
    if (progress >= 1) {
        drawAt(m_name, 1, 1);
        return;
    }
    const double in = std::clamp(progress, 0.0, 1.0);
    if (m_reduceMotion) {
        drawAt(m_previous, 1 - in, 1);
        drawAt(m_name, in, 1);
        return;
    }
    // The old symbol shrinks away as the new one grows in from 60 %.
    drawAt(m_previous, 1 - in, 1 - 0.4 * in);
    drawAt(m_name, in, 0.6 + 0.4 * progress);
}

} // namespace velmora
