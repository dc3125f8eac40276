/*
 * Swaps symbols by running one progress value from 0 to 1: set() records the old and new names and
 * restarts it, and draw() paints the layers that forEachLayer() derives from it.
 */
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
    set(name, animated ? std::optional(reduceMotion ? replaceFade : replaceSpring) : std::nullopt,
        reduceMotion);
}

void SymbolReplace::set(const QString& name, std::optional<Animation> animation,
                        bool reduceMotion) {
    // Setting the shown name again leaves a running effect undisturbed.
    if (name == m_name) return;
    // An empty name counts as none, so the symbol after it also appears at once.
    const bool first = m_name.isEmpty();
    m_previous = std::exchange(m_name, name);
    m_reduceMotion = reduceMotion;
    m_progress.set(0);
    m_progress.set(1, first ? std::nullopt : animation);
}

void SymbolReplace::draw(QPainter& painter, QPointF centre, const SymbolStyle& style) const {
    forEachLayer([&](const Layer& layer) {
        if (layer.name.isEmpty() || layer.opacity <= 0 || layer.scale <= 0) return;
        painter.save();
        // Multiplying keeps the caller's fade: painter 0.5 and layer 0.5 give 0.25.
        painter.setOpacity(painter.opacity() * std::min(1.0, layer.opacity));
        // The origin moves first, so the layer scales about its centre.
        painter.translate(centre);
        painter.scale(layer.scale, layer.scale);
        Symbols::shared().draw(painter, layer.name, QPointF(), style);
        painter.restore();
    });
}

} // namespace velmora
