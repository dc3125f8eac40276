// The open notch's player as glass over a colourful desktop, with the clarity the user
// is setting. Switching the glass on or off cross-fades the glass and the solid black
// card over 0.2 s; the clarity shows at once.
#pragma once

#include "settings/previews/PreviewItem.h"
#include "ui/AnimatedValue.h"

namespace velmora {

class GlassPreview final : public PreviewItem {
public:
    static constexpr QSizeF cardSize{260, 86};
    static constexpr double solidTop = 0.22;

    GlassPreview(bool enabled, double clarity, AnimationClock& clock = AnimationClock::shared(),
                 QGraphicsItem* parent = nullptr);

    // The glass look on or off (animated); the clarity from 0 (tinted) to 1 (clear).
    void setGlassEnabled(bool enabled);
    void setClarity(double clarity) { m_clarity.set(clarity); }
    bool glassEnabled() const { return m_enabled.target() > 0.5; }
    double clarity() const { return m_clarity.peek(); }

    // Where the card and the player's artwork lie in a preview of `width`.
    static QRectF cardRect(double width);
    static QRectF artworkRect(double width);
    // The diameters of the six circles behind the glass, left to right.
    static double circleDiameter(int index) { return 18 + 10 * (index % 3); }

protected:
    void draw(QPainter& painter) override;

private:
    AnimatedValue<double> m_enabled;
    Observable<double> m_clarity;
};

} // namespace velmora
