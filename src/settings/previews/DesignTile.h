// The tile of one notch design: its miniature, 118 points tall, opens while the pointer
// rests anywhere on the tile and closes when it leaves, on the design's own spring (an
// ease-in-out under Reduce Motion). Hovering never changes the selection.
#pragma once

#include "core/SettingEnums.h"
#include "settings/previews/DesignPreview.h"
#include "settings/previews/PreviewEnvironment.h"
#include "settings/previews/PreviewTile.h"

namespace velmora {

class DesignTile final : public PreviewTile {
public:
    static constexpr double previewHeight = 118;

    DesignTile(NotchDesign design, bool isSelected, std::function<void()> select,
               PreviewEnvironment env = PreviewEnvironment::shared(),
               QGraphicsItem* parent = nullptr);

    NotchDesign design() const { return m_design; }
    DesignPreview& designPreview() const { return *m_designPreview; }
    bool isOpen() const { return m_designPreview->isOpen(); }
    // What the pointer does: open (true) or close the miniature.
    void setPointerInside(bool inside);

    static QString title(NotchDesign design);
    // The animation of opening and closing.
    static Animation openingAnimation(NotchDesign design, bool reduceMotion);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    NotchDesign m_design;
    PreviewEnvironment m_env;
    DesignPreview* m_designPreview;
};

} // namespace velmora

namespace velmora {

class AppSettings;

// The two design tiles side by side, 16 points apart, bound to the default design.
class DesignTileRow final : public PreviewItem {
public:
    static constexpr double spacing = 16;
    static constexpr double verticalInset = 6;

    explicit DesignTileRow(AppSettings& settings, QGraphicsItem* parent = nullptr,
                           PreviewEnvironment env = PreviewEnvironment::shared());

    DesignTile& tile(NotchDesign design) const {
        return design == NotchDesign::notch ? *m_notch : *m_island;
    }
    std::optional<double> heightForWidth(double width) const override;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    AppSettings& m_settings;
    DesignTile* m_notch;
    DesignTile* m_island;
};

} // namespace velmora
