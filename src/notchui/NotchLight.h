// The soft coloured glow the closed notch casts below itself, the thin coloured rim along
// the inside of its lower edge, and the drop shadow that lifts it off the desktop.
//
// The blurred glow and shadow are cached as images at the screen's resolution, redrawn
// only when the outline's shape, the colour or the scale changes. A large outline is
// cached at a smaller size of the same shape and drawn in nine slices: corners as they
// are, the straight middles stretched (the blur across a straight edge does not change
// along it). The strength and shadow opacity only fade those images.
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

    enum class Layer { shadow, glow };
    // The whole image of a layer for `frame`, unsliced, at `scale` pixels per point, with
    // where its top-left pixel lies in the frame's space (points).
    static QImage layerImage(Layer layer, const NotchFrame& frame, const QColor& color,
                             QPointF scale, QPointF* origin = nullptr);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    // One layer's image for an outline of `shape`, `size` pixels large (the frame's own
    // size, or the smallest that slices alike when the frame is larger).
    struct Cache {
        QImage image;
        QRect ink; // what of the image is not clear, and two pixels around it
        NotchShape shape;
        QSize size;
        QPointF scale;
        QColor color;
    };
    const Cache& cached(std::optional<Cache>& cache, Layer layer, const NotchFrame& frame,
                        QSize size, QPointF scale, const QColor& color);
    void drawLayer(QPainter& p, std::optional<Cache>& cache, Layer layer, const NotchFrame& frame,
                   const QColor& color, double opacity, bool covered);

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
