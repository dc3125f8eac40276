/*
 * Turns a binding's callbacks into tiles and passes choices back through it. A tile's action or an
 * arrow key writes the setting; the observer set up in the constructor reads it back and marks the
 * tiles. Layout and height share tileWidth(), so both assume the same tile size.
 */
#include "settings/previews/PreviewChoices.h"

#include "settings/SettingsForm.h"

#include <algorithm>

namespace velmora {

ChoiceRow::ChoiceRow(Binding binding, AnimationClock& clock, QGraphicsItem* parent)
    : PreviewItem(parent)
    , m_binding(std::move(binding)) {
    const int selected = m_binding.selected();
    for (int i = 0; i < m_binding.count; ++i) {
        auto* tile = new PreviewTile(
            m_binding.title(i), i == selected, [this, i] { m_binding.select(i); },
            m_binding.preview(i), clock, this);
        tile->onArrow = [this, i](int by) { move(i, by); };
        m_tiles.push_back(tile);
    }
    // The tiles follow the setting, whoever changes it.
    followWhileAlive(this, [this] {
        // Read inside the tracked function, so a change runs it again; -1 matches no tile and
        // clears them all.
        const int selected = m_binding.selected();
        for (int i = 0; i < int(m_tiles.size()); ++i)
            m_tiles[i]->setSelected(i == selected);
    });
}

double ChoiceRow::tileWidth(double width, int count) {
    if (count <= 0) return 0;
    // Three tiles in 328 points get (328 - 28) / 3 = 100 each.
    return std::max(0.0, (width - spacing * (count - 1)) / count);
}

std::optional<double> ChoiceRow::heightForWidth(double width) const {
    if (m_tiles.empty()) return 2 * verticalInset;
    return 2 * verticalInset +
           m_tiles.front()->heightForWidth(tileWidth(width, int(m_tiles.size())));
}

QRectF ChoiceRow::layout() {
    const QSizeF s = size();
    const double w = tileWidth(s.width(), int(m_tiles.size()));
    for (int i = 0; i < int(m_tiles.size()); ++i) {
        m_tiles[i]->setWidth(w);
        m_tiles[i]->setPos(i * (w + spacing), verticalInset);
    }
    return QRectF(QPointF(0, 0), s);
}

void ChoiceRow::move(int from, int by) {
    // At either end the clamp gives back `from`, so nothing is selected again.
    const int to = std::clamp(from + by, 0, int(m_tiles.size()) - 1);
    if (to == from) return;
    m_binding.select(to);
    m_tiles[to]->setFocus(Qt::OtherFocusReason);
}

} // namespace velmora
