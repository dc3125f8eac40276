#include "notchui/NotchView.h"

#include "core/AppSettings.h"
#include "core/MainThread.h"
#include "core/Untracked.h"
#include "notch/NotchPanel.h"
#include "notchkit/GlassSurface.h"
#include "notchui/NotchContent.h"
#include "notchui/NotchLight.h"
#include "notchui/NotchSurface.h"
#include "notchui/NotchViews.h"
#include "notchui/SideBubbleLayer.h"
#include "platform/Accessibility.h"
#include "ui/TransitionHost.h"

#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMimeData>

namespace velmora {

using State = NotchViewModel::State;

namespace {
// A holder with no drawing of its own.
class Layer final : public QGraphicsObject {
public:
    explicit Layer(QGraphicsItem* parent)
        : QGraphicsObject(parent) {
        setFlag(ItemHasNoContents);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};
} // namespace

// Clips the content to the outline as it is drawn now. It counts as drawn (with nothing to
// draw): the scene clips the repaints of a drawn clipping item's children to its bounds,
// so a page fading out behind the closing notch repaints the notch, not the page's
// whole open area; the item's own old and new bounds repaint as the outline moves.
class NotchView::Clip final : public QGraphicsObject {
public:
    Clip(const NotchView& view, QGraphicsItem* parent)
        : QGraphicsObject(parent)
        , m_view(view) {
        setFlag(ItemClipsChildrenToShape);
    }
    void refresh() { prepareGeometryChange(); }
    QRectF boundingRect() const override { return m_view.presentedFrame().rect(); }
    QPainterPath shape() const override {
        const NotchFrame frame = m_view.presentedFrame();
        // A repaint of a part of the panel (the bars that move) clips to the outline
        // within that part: the pixels are the same, and the whole outline is not laid
        // down as a clip for a few of them.
        if (const auto area = scene() ? NotchPanel::sceneAreaRepainted(*scene()) : std::nullopt) {
            const QRectF around = mapRectFromScene(*area).adjusted(-1, -1, 1, 1);
            if (!around.contains(frame.rect())) return frame.outlineWithin(around);
        }
        return frame.outline();
    }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    const NotchView& m_view;
};

NotchView::NotchView(NotchViewModel& model, const NotchEnvironment& environment,
                     QGraphicsItem* parent, AnimationClock& clock)
    : QGraphicsObject(parent)
    , m_model(model)
    , m_environment(environment)
    , m_accessibility(environment.accessibility())
    , m_clock(clock)
    , m_namespace(clock)
    , m_frame(NotchFrame{}, clock)
    , m_opacity(1, clock) {
    setFlag(ItemHasNoContents);
    setAcceptDrops(true);
    setAcceptedMouseButtons(Qt::LeftButton);

    auto frame = [this] { return m_frame.value(); };
    m_stack = new Layer(this);
    // Bottom to top: greeting glow, light, surface, timer outline, content.
    m_glow = NotchViews::makeGreetingGlow(
        frame, [this] { return m_model.showsGreeting(); }, environment);
    if (m_glow) m_glow->setParentItem(m_stack);
    m_light = new NotchLight(frame, m_stack, clock);
    m_surface = new NotchSurface(frame, m_stack);
    m_timerOutline = new TransitionHost(m_stack, clock);
    m_clip = new Clip(*this, m_stack);
    m_content = new NotchContent(model, environment, m_clip, clock);

    // Necks behind the notch, bubbles in front; side 0 at the right, side 1 at the left.
    for (int i = 0; i < 4; ++i) {
        const bool neck = i % 2 == 0;
        m_bubbles[std::size_t(i)] =
            new SideBubbleLayer(model, neck, i / 2, environment, this, clock);
        m_bubbles[std::size_t(i)]->setZValue(neck ? -1 : 1);
    }

    m_frame.onPresent = [this] { present(); };
    m_opacity.onPresent = [this] { m_stack->setOpacity(m_opacity.value()); };
    addAnimationRows();
    sync();
}

NotchView::~NotchView() {
    m_observation.cancel();
    m_frame.onPresent = nullptr;
    m_opacity.onPresent = nullptr;
    // The players detach from the artwork namespace as they go, so they go while it
    // still exists (members outlive the body, child items do not).
    const QList<QGraphicsItem*> children = childItems();
    for (QGraphicsItem* child : children)
        delete child;
}

SideBubbleLayer& NotchView::bubbleLayer(bool neck, int index) const {
    return *m_bubbles[std::size_t(index * 2 + (neck ? 0 : 1))];
}

bool NotchView::reduceMotion() const {
    return m_accessibility.reduceMotion();
}

// --- derived values ------------------------------------------------------------------------

double NotchView::sideInset() const {
    if (m_model.isIsland()) return 0;
    return m_model.state() == State::closed ? 6 : 14;
}

QSizeF NotchView::frameSize() const {
    const Size body = m_model.bodySize();
    return {body.width + 2 * sideInset(), body.height + m_model.lift()};
}

NotchShape NotchView::notchShape() const {
    const NotchGeometry& g = m_model.geometry();
    const double gap = g.hasPhysicalNotch ? g.notchSize.width / 2 : 0;
    NotchShape s;
    s.bottomCornerRadius = m_model.bottomCornerRadius();
    s.lift = m_model.lift();
    s.cameraGap = gap;
    if (m_model.isIsland()) {
        s.topCornerRadius = 0;
        s.shoulderRadius =
            m_model.state() == State::open ? 34 : std::min(28.0, m_model.bodySize().height / 2);
        s.roundness = 0.5523;
    } else {
        s.topCornerRadius = sideInset();
        s.shoulderRadius = 0;
        s.roundness = 2.0 / 3;
    }
    return s;
}

NotchFrame NotchView::targetFrame() const {
    const QSizeF size = frameSize();
    return {size.width(), size.height(), notchShape()};
}

bool NotchView::showsTimerOutline() const {
    return m_model.state() == State::closed && m_model.showsTimer() && !m_model.closedActivity() &&
           !m_model.showsGreeting() && m_model.settings.timerStyle() == TimerStyle::outline;
}

bool NotchView::usesGlass(bool openOrCard, bool liquidGlass, bool reduceTransparency,
                          bool glassAvailable) {
    return openOrCard && liquidGlass && !reduceTransparency && glassAvailable;
}

bool NotchView::usesGlass() const {
    const bool openOrCard = m_model.state() == State::open || m_model.productCard().has_value();
    if (!openOrCard || !m_model.settings.liquidGlass()) return false;
    return usesGlass(true, true, m_accessibility.reduceTransparency(),
                     GlassSurface::glassAvailable());
}

// --- the loop --------------------------------------------------------------------------------

void NotchView::sync() {
    m_observation.cancel();
    std::weak_ptr<int> life = m_life;
    m_observation = withObservationTracking(
        [this] {
            const ChangeAnimations::Decision decision = m_rows.update();
            std::optional<Animation> animation =
                decision.changed ? decision.animation : std::nullopt;
            const bool reduce = reduceMotion();
            if (animation && reduce) animation = Animation::easeOut(0.16);
            if (decision.changed) m_lastAnimation = animation;

            const NotchFrame target = targetFrame();
            const double opacity = m_model.isVisible() ? 1 : 0;
            const LightInputs light = lightInputs();
            const bool glass = usesGlass();
            withoutObservationTracking([&] {
                m_frame.set(target, animation);
                m_opacity.set(opacity, animation);
                m_light->setInputs({light.light.color, light.light.intensity, glass,
                                    light.castsShadow, light.fade});
            });

            const bool outline = showsTimerOutline();
            const Animation bubbles = SideBubbleLayer::animation(m_model, reduce);
            std::array<SideBubbleLayer::Values, 4> values;
            for (std::size_t i = 0; i < m_bubbles.size(); ++i)
                values[i] = SideBubbleLayer::values(m_model, m_bubbles[i]->index());

            NotchContent::Inputs inputs;
            inputs.size = target.contentRect().size();
            inputs.reduceMotion = reduce;
            inputs.artworkNamespace = &m_namespace;
            inputs.isDropTargeted = &m_isDropTargeted;
            inputs.dropSide = &m_dropSide;
            m_content->sync(inputs, animation);

            withoutObservationTracking([&] {
                NotchViewContext context{m_model, m_environment};
                m_timerOutline->show(
                    outline ? std::optional(QStringLiteral("outline")) : std::nullopt,
                    [&] {
                        return NotchViews::makeTimerOutline([this] { return m_frame.value(); },
                                                            context);
                    },
                    Transition::opacity(), animation);
                for (std::size_t i = 0; i < m_bubbles.size(); ++i)
                    m_bubbles[i]->update(values[i], bubbles, m_frame.value());
                present();
            });
        },
        [this, life] {
            postToMain([this, life] {
                if (!life.expired()) sync();
            });
        });
}

void NotchView::present() {
    const NotchFrame& frame = m_frame.value();
    // Only a new outline needs the scene to redraw the notch: an update that changed
    // nothing (a hook event for a session already shown) draws nothing.
    if (frame != m_presentedFrame) {
        m_presentedFrame = frame;
        prepareGeometryChange();
        m_clip->refresh();
    }
    m_content->setPos(frame.contentRect().topLeft());
    m_content->place(frame.contentRect().size());
    for (SideBubbleLayer* layer : m_bubbles)
        layer->place(frame);
}

QPainterPath NotchView::shape() const {
    return m_frame.value().outline();
}

QRectF NotchView::boundingRect() const {
    return m_frame.value().rect();
}

// --- pointer and drops -----------------------------------------------------------------------

void NotchView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    m_pressed = shape().contains(event->pos());
    event->setAccepted(m_pressed);
}

void NotchView::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    const bool tapped = m_pressed && shape().contains(event->pos());
    m_pressed = false;
    if (!tapped || m_model.state() == State::open) return;
    if (!m_model.bubbleActivities().empty()) m_model.aim(m_model.notchOwnPage());
    m_model.open();
}

NotchDropDelegate NotchView::dropDelegate() {
    return NotchDropDelegate(m_model, m_isDropTargeted, m_dropSide, frameSize().width());
}

QPointF NotchView::dropLocation(const QGraphicsSceneDragDropEvent& event) const {
    // The drop area's own space begins at the frame's left edge.
    return event.pos() + QPointF(frameSize().width() / 2, 0);
}

void NotchView::dragEnterEvent(QGraphicsSceneDragDropEvent* event) {
    if (!event->mimeData() || !NotchDropDelegate::validateDrop(*event->mimeData())) {
        event->ignore();
        return;
    }
    dropDelegate().dropEntered(dropLocation(*event));
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void NotchView::dragMoveEvent(QGraphicsSceneDragDropEvent* event) {
    dropDelegate().dropUpdated(dropLocation(*event));
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void NotchView::dragLeaveEvent(QGraphicsSceneDragDropEvent*) {
    dropDelegate().dropExited();
}

void NotchView::dropEvent(QGraphicsSceneDragDropEvent* event) {
    if (!event->mimeData()) return;
    dropDelegate().performDrop(*event->mimeData());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace velmora
