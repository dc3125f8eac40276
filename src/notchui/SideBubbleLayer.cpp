/*
 * Places one bubble or neck beside the notch and runs its progress. values() derives the target
 * numbers from the model and animation() picks how the progress travels. update() stores the
 * numbers, starts the progress and calls place(), which can also run alone when only the notch
 * frame moves.
 */
#include "notchui/SideBubbleLayer.h"

#include "notchui/NotchViews.h"

namespace velmora {

SideBubbleLayer::Values SideBubbleLayer::values(const NotchViewModel& model, int index) {
    const Size size = model.bubbleSizes().at(std::size_t(index));
    const double notchHeight = model.geometry().notchSize.height;
    Values v;
    v.progress = index < int(model.bubbleActivities().size()) ? 1 : 0;
    v.bubble = QSizeF(size.width, size.height);
    v.top = model.notchDesign() == NotchDesign::island ? model.lift() : 3;
    v.box = QSizeF(size.width + 79, notchHeight + 16);
    v.mirrored = index > 0;
    double d = 0;
    if (!model.isIsland()) d = model.state() == NotchViewModel::State::open ? -14 : -6;
    // Together with place() the width cancels out: on side 0 the box starts 44 - d left of the
    // notch's right edge, which is 44 on the island, 50 on a notch that is not open and 58 on an
    // open one. Side 1 is the mirror image of this.
    v.offset = (index == 0 ? 1 : -1) * (size.width + 35 + d);
    return v;
}

Animation SideBubbleLayer::animation(const NotchViewModel& model, bool reduceMotion) {
    if (reduceMotion) return Animation::easeInOut(0.25);
    if (!model.bubbleActivities().empty()) return Animation::spring(0.62, 0.66);
    return Animation::spring(0.5, 0.9);
}

SideBubbleLayer::SideBubbleLayer(NotchViewModel& model, bool neck, int index,
                                 const NotchEnvironment& environment, QGraphicsItem* parent,
                                 AnimationClock& clock)
    : QGraphicsObject(parent)
    , m_model(model)
    , m_neck(neck)
    , m_index(index)
    , m_progress(0, clock) {
    setFlag(ItemHasNoContents);
    m_view = neck ? NotchViews::makeBubbleNeck(*this, environment)
                  : NotchViews::makeBubble(*this, environment);
    if (m_view) m_view->setParentItem(this);
}

void SideBubbleLayer::update(const Values& values, const Animation& animation,
                             const NotchFrame& frame) {
    // Has to come before m_values changes, since boundingRect() reads the box from there.
    if (values.box != m_values.box) prepareGeometryChange();
    m_values = values;
    m_progress.set(values.progress, animation);
    place(frame);
}

void SideBubbleLayer::place(const NotchFrame& frame) {
    const Values& values = m_values;
    // Box against the frame's top corner, then the offset; side 1 mirrored about the box.
    const QRectF notch = frame.rect();
    const double left = m_index == 0 ? notch.right() - values.box.width() : notch.left();
    setPos(left + values.offset, 0);
    QTransform mirror;
    // Sends x to box width - x: in a box 139 wide, 44 lands on 95.
    if (values.mirrored) mirror.translate(values.box.width(), 0).scale(-1, 1);
    setTransform(mirror);
}

void SideBubbleLayer::open() {
    const auto sides = m_model.bubbleActivities();
    if (m_index < int(sides.size())) m_model.open(sides[std::size_t(m_index)]);
}

QRectF SideBubbleLayer::boundingRect() const {
    return QRectF(QPointF(), m_values.box);
}

} // namespace velmora
