// The soft coloured glow the closed notch casts below itself, the thin coloured rim along
// the inside of its lower edge, and the drop shadow that lifts it off the desktop.
//
// The blurred glow and shadow are drawn into cached images (at half a pixel per point:
// they are soft anyway) and redrawn only when the outline, the frame or the colour
// changes; the strength and shadow opacity only fade those images.
#pragma once

#include "notchui/NotchFrame.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <QImage>

#include <functional>
#include <optional>

namespace velmora {

class NotchLight final : public ObservedItem {
public:
    struct Inputs {
        std::optional<QColor> color; // none: no light
        double intensity = 0;        // 0...1
        bool isUnderGlass = false;
        bool castsShadow = false;
        Animation fade = Animation::easeOut(0.12);
        bool operator==(const Inputs&) const = default;
    };

    // `frame` gives the outline to draw along (read while painting).
    NotchLight(std::function<NotchFrame()> frame, QGraphicsItem* parent,
               AnimationClock& clock = AnimationClock::shared());

    // The first call takes the targets at once; later ones fade to them with `fade`.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }

    double strengthTarget() const;
    double shadowTarget() const;
    double displayedStrength() const { return m_strength.value(); }
    double displayedShadow() const { return m_shadow.value(); }
    // Opacity of the glow layer now: the displayed strength x 0.25 under glass, else x 0.6.
    double glowOpacity() const;
    // How many times the cached images were drawn (the cache is a performance promise).
    int imageRenders() const { return m_renders; }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    struct Cache {
        QImage image;
        QPointF origin; // where the image's top-left goes, in item coordinates
        NotchFrame frame;
        QColor color;
    };
    void renderShadow(const NotchFrame& frame);
    void renderGlow(const NotchFrame& frame, const QColor& color);

    std::function<NotchFrame()> m_frame;
    Inputs m_inputs;
    bool m_hasInputs = false;
    Observable<std::optional<QColor>> m_color;
    Observable<double> m_rimStrength{0};
    AnimatedValue<double> m_strength;
    AnimatedValue<double> m_shadow;
    std::optional<Cache> m_shadowCache;
    std::optional<Cache> m_glowCache;
    int m_renders = 0;
};

} // namespace velmora
