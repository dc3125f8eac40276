// One notch, drawn: the greeting's glow, the light, the surface, the timer's outline and
// the content, stacked in a frame the size of the notch body; the outline is its hit
// area; a click opens it; files dropped on it go to the shelf or to AirDrop; the side
// bubbles hang at its corners. Every decision comes from the notch view model; this view
// turns it into the outline and frames, and chooses how each change is animated.
//
// A plain QGraphicsObject tree that makes no window: the panel adds it to its scene at
// the top centre (the view's x = 0 is the middle of the notch, y = 0 the top edge).
#pragma once

#include "notch/NotchViewModel.h"
#include "notchui/NotchDropDelegate.h"
#include "notchui/NotchFrame.h"
#include "ui/AnimatedValue.h"
#include "ui/ChangeAnimations.h"
#include "ui/MatchedGeometry.h"

#include <QGraphicsObject>

#include <array>
#include <optional>

namespace velmora {

class Accessibility;
class NotchEnvironment;
class NotchContent;
class NotchLight;
class NotchSurface;
class SideBubbleLayer;
class TransitionHost;

class NotchView final : public QGraphicsObject {
public:
    NotchView(NotchViewModel& model, const NotchEnvironment& environment,
              QGraphicsItem* parent = nullptr, AnimationClock& clock = AnimationClock::shared());
    ~NotchView() override;

    NotchViewModel& model() const { return m_model; }

    // --- derived values (targets, from the model as it stands)
    double sideInset() const;
    QSizeF frameSize() const;
    NotchShape notchShape() const;
    NotchFrame targetFrame() const;
    bool showsTimerOutline() const;
    bool usesGlass() const;
    // The glass rule with the system's part given: open or showing the product card,
    // glass look on, Reduce Transparency off, and a glass material to draw.
    static bool usesGlass(bool openOrCard, bool liquidGlass, bool reduceTransparency,
                          bool glassAvailable);

    struct Light {
        std::optional<QColor> color;
        double intensity = 0;
        bool operator==(const Light&) const = default;
    };
    Light light() const;
    static QColor lightColor(const TransientActivity& activity, const QColor& accent);
    // What the light is given: hidden, shadow and fade rules applied.
    struct LightInputs {
        Light light;
        bool castsShadow = false;
        Animation fade = Animation::easeOut(0.12);
        bool operator==(const LightInputs&) const = default;
    };
    LightInputs lightInputs() const;

    // --- what is on screen
    const NotchFrame& presentedFrame() const { return m_frame.value(); }
    double presentedOpacity() const { return m_opacity.value(); }
    // The animation the last update chose (none: not animated), and whether it changed
    // anything the rows watch.
    const std::optional<Animation>& lastAnimation() const { return m_lastAnimation; }
    bool isDropTargeted() const { return m_isDropTargeted.peek(); }
    std::optional<DropSide> dropSide() const { return m_dropSide.peek(); }

    NotchLight& notchLight() const { return *m_light; }
    NotchContent& content() const { return *m_content; }
    SideBubbleLayer& bubbleLayer(bool neck, int index) const;
    MatchedGeometry& artworkNamespace() { return m_namespace; }

    // The hit area: the outline as drawn now.
    QPainterPath shape() const override;
    QRectF boundingRect() const override;
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    // Runs an update now instead of on the next turn of the event loop.
    void updateNow() { sync(); }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    class Clip;
    void addAnimationRows();
    void sync();
    void present();
    NotchDropDelegate dropDelegate();
    QPointF dropLocation(const QGraphicsSceneDragDropEvent& event) const;
    bool reduceMotion() const;

    NotchViewModel& m_model;
    const NotchEnvironment& m_environment;
    const Accessibility& m_accessibility;
    AnimationClock& m_clock;
    MatchedGeometry m_namespace;
    ChangeAnimations m_rows;
    AnimatedValue<NotchFrame> m_frame;
    std::optional<NotchFrame> m_presentedFrame;
    AnimatedValue<double> m_opacity;
    Observable<bool> m_isDropTargeted{false};
    Observable<std::optional<DropSide>> m_dropSide;
    std::optional<Animation> m_lastAnimation;

    QGraphicsObject* m_stack; // faded as a whole while the notch steps aside
    QGraphicsItem* m_glow = nullptr;
    NotchLight* m_light;
    NotchSurface* m_surface;
    TransitionHost* m_timerOutline;
    Clip* m_clip;
    NotchContent* m_content;
    std::array<SideBubbleLayer*, 4> m_bubbles{}; // neck 0, bubble 0, neck 1, bubble 1

    ObservationToken m_observation;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    bool m_pressed = false;
};

} // namespace velmora
