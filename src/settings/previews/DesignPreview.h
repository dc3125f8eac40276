// The miniature top of a screen with its menu bar, camera housing and the notch or
// island growing out of it, closed or open. Opening, closing and switching the design
// inside an animation move the shape, its frame, its shadow and its contents together,
// while the closed and open contents cross-fade.
#pragma once

#include "core/SettingEnums.h"
#include "notchkit/NotchShape.h"
#include "settings/previews/PreviewItem.h"
#include "ui/AnimatedValue.h"

namespace velmora {

// The miniature notch's shape, its frame and its shadow.
struct DesignNotchGeometry {
    NotchShape shape;
    QSizeF frame;
    double shadowOpacity = 0;
    double shadowRadius = 0;
};

class DesignPreview final : public PreviewItem {
public:
    static constexpr double menuBarHeight = 16;
    static constexpr QSizeF housingSize{60, 16};

    DesignPreview(NotchDesign design, bool isOpen, AnimationClock& clock = AnimationClock::shared(),
                  QGraphicsItem* parent = nullptr);

    void setDesign(NotchDesign design, std::optional<Animation> animation = std::nullopt);
    void setOpen(bool isOpen, std::optional<Animation> animation = std::nullopt);
    NotchDesign design() const {
        return m_island.target() > 0.5 ? NotchDesign::island : NotchDesign::notch;
    }
    bool isOpen() const { return m_open.target() > 0.5; }
    // How far open and how far an island the miniature stands now (0 to 1, springs may
    // overshoot a little).
    double openProgress() const { return m_open.value(); }
    double islandProgress() const { return m_island.value(); }

    // Between the four fixed forms: `island` 0 is the notch, 1 the island; `open` 0 is
    // closed, 1 open.
    static DesignNotchGeometry geometry(double island, double open);
    static DesignNotchGeometry geometry(NotchDesign design, bool isOpen) {
        return geometry(design == NotchDesign::island ? 1 : 0, isOpen ? 1 : 0);
    }
    // Where the notch's frame lies in a preview of `width`.
    static QRectF notchFrame(double width, const DesignNotchGeometry& geometry);

protected:
    void draw(QPainter& painter) override;

private:
    AnimatedValue<double> m_island;
    AnimatedValue<double> m_open;
};

} // namespace velmora
