/*
 * Joins a design's name, miniature and selection into a tile, and pairs two such tiles over the
 * stored design. Hovering goes to setPointerInside(), which only opens or closes the miniature.
 * Choosing a tile or pressing an arrow key writes the setting, and the row's follower then marks
 * the tile that matches it.
 */
#include "settings/previews/DesignTile.h"

#include <QCoreApplication>

namespace velmora {

namespace {
DesignPreview* makePreview(NotchDesign design, AnimationClock& clock) {
    return new DesignPreview(design, false, clock);
}
} // namespace

// The base is built before the members, so the miniature is made in its arguments from the `env`
// parameter and fetched back with preview() afterwards. The static_cast relies on makePreview()
// returning a DesignPreview.
DesignTile::DesignTile(NotchDesign design, bool isSelected, std::function<void()> select,
                       PreviewEnvironment env, QGraphicsItem* parent)
    : PreviewTile(title(design), isSelected, std::move(select),
                  makePreview(design, *env.animations), *env.animations, parent)
    , m_design(design)
    , m_env(env)
    , m_designPreview(static_cast<DesignPreview*>(preview())) {
    setPreviewHeight(previewHeight);
    // Graphics items get no hover events unless they ask for them.
    setAcceptHoverEvents(true);
}

QString DesignTile::title(NotchDesign design) {
    return design == NotchDesign::notch
               ? QCoreApplication::translate("DesignTile", "Notch")
               : QCoreApplication::translate("DesignTile", "Dynamic Island");
}

Animation DesignTile::openingAnimation(NotchDesign design, bool reduceMotion) {
    if (reduceMotion) return Animation::easeInOut(0.2);
    return design == NotchDesign::island ? Animation::spring(0.46, 0.72)
                                         : Animation::spring(0.42, 0.85);
}

void DesignTile::setPointerInside(bool inside) {
    // Reduce Motion is asked at each hover, so a change counts from the next one.
    m_designPreview->setOpen(inside, openingAnimation(m_design, m_env.reduceMotion()));
}

void DesignTile::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
    PreviewTile::hoverEnterEvent(event);
    setPointerInside(true);
}

void DesignTile::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
    PreviewTile::hoverLeaveEvent(event);
    setPointerInside(false);
}

} // namespace velmora

#include "core/AppSettings.h"
#include "settings/SettingsForm.h"

namespace velmora {

DesignTileRow::DesignTileRow(AppSettings& settings, QGraphicsItem* parent, PreviewEnvironment env)
    : PreviewItem(parent)
    , m_settings(settings) {
    const NotchDesign current = settings.notchDesign();
    m_notch = new DesignTile(
        NotchDesign::notch, current == NotchDesign::notch,
        [&settings] { settings.setNotchDesign(NotchDesign::notch); }, env, this);
    m_island = new DesignTile(
        NotchDesign::island, current == NotchDesign::island,
        [&settings] { settings.setNotchDesign(NotchDesign::island); }, env, this);
    // Focus moves with the choice, so the next arrow key reaches the tile just chosen. Each tile
    // answers only the direction of its neighbour, so the choice does not wrap around.
    const auto arrow = [this](NotchDesign to) {
        m_settings.setNotchDesign(to);
        tile(to).setFocus(Qt::OtherFocusReason);
    };
    m_notch->onArrow = [arrow](int by) {
        if (by > 0) arrow(NotchDesign::island);
    };
    m_island->onArrow = [arrow](int by) {
        if (by < 0) arrow(NotchDesign::notch);
    };
    followWhileAlive(this, [this] {
        const NotchDesign design = m_settings.notchDesign();
        m_notch->setSelected(design == NotchDesign::notch);
        m_island->setSelected(design == NotchDesign::island);
    });
}

std::optional<double> DesignTileRow::heightForWidth(double width) const {
    // The notch tile is measured for both. A width of 416 leaves (416 - 16) / 2 = 200 for it.
    return 2 * verticalInset + m_notch->heightForWidth((width - spacing) / 2);
}

QRectF DesignTileRow::layout() {
    const QSizeF s = size();
    // In a row narrower than the gap the tiles get width 0, not a negative one.
    const double w = std::max(0.0, (s.width() - spacing) / 2);
    m_notch->setWidth(w);
    m_island->setWidth(w);
    m_notch->setPos(0, verticalInset);
    m_island->setPos(w + spacing, verticalInset);
    return QRectF(QPointF(0, 0), s);
}

} // namespace velmora
