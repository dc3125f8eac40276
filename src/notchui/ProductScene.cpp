#include "notchui/ProductScene.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace velmora {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

// One back-and-forth step pair of `amount` over `step` seconds each, the pair eased in and
// out as a whole, `elapsed` seconds into the repeating motion.
double backAndForth(double elapsed, double step, double amount) {
    const double period = 2 * step;
    const double t = std::fmod(std::max(0.0, elapsed), period) / period;
    const double eased = TimingCurve::easeInOut()(t) * period;
    return eased < step ? amount * eased / step : amount * (period - eased) / step;
}

} // namespace

ProductSceneView::Placement ProductSceneView::placement(HeadphoneProduct product) {
    switch (product) {
    case HeadphoneProduct::airpods:
        return {0.84, 0, -1.5};
    case HeadphoneProduct::airpodsPro:
        return {1.0, 0, -1.25};
    case HeadphoneProduct::overEar:
        return {1.0, 0, -1.0};
    case HeadphoneProduct::wired:
        return {2.2, -0.66, -0.5};
    }
    return {};
}

ProductSceneView::Pose ProductSceneView::entrancePose(HeadphoneProduct product, double f) {
    const double rest = placement(product).restingTurn;
    // From 1.25 below, at 55 %, one turn behind and invisible, to rest.
    return {-1.25 * (1 - f), 0.55 + 0.45 * f, rest - twoPi * (1 - f), f};
}

ProductSceneView::Pose ProductSceneView::idlePose(HeadphoneProduct product, double elapsed) {
    const double rest = placement(product).restingTurn;
    return {backAndForth(elapsed, 1.5, 0.04), 1, rest + backAndForth(elapsed, 2.2, 0.22), 1};
}

double ProductSceneView::pointsPerUnit() {
    // A 28-degree field of view from (0, 0.3, 2.35), aimed at the origin, over the well.
    const double distance = std::hypot(0.3, 2.35);
    return height / (2 * distance * std::tan(14 * std::numbers::pi / 180));
}

ProductSceneView::ProductSceneView(HeadphoneProduct product, const ActivityEnvironment& env,
                                   QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_product(product)
    , m_env(env)
    , m_reduceMotion(env.reduceMotion())
    , m_model(model(product))
    , m_entrance(0, env.animations)
    , m_idle(env.animations) {
    m_idle.onFrame = [this](double elapsed) { m_idleTime.set(elapsed); };
}

ProductSceneView::~ProductSceneView() {
    HeadphoneProductCache::clear();
}

QVariant ProductSceneView::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemSceneHasChanged && scene() && !m_started) {
        m_started = true;
        animateEntrance();
    }
    return ObservedItem::itemChange(change, value);
}

void ProductSceneView::animateEntrance() {
    if (m_reduceMotion) {
        // In place at the resting turn, fading in; nothing moves after that.
        m_entrance.set(1, Animation::linear(0.3));
        return;
    }
    m_entrance.set(1, Animation::timing(TimingCurve{0.12, 0.9, 0.25, 1.0}, 1.3),
                   [this] { m_idle.start(); });
}

ProductSceneView::Pose ProductSceneView::pose() const {
    const double f = m_entrance.value();
    if (m_reduceMotion) {
        Pose rest = entrancePose(m_product, 1);
        rest.opacity = f;
        return rest;
    }
    if (m_idle.isRunning()) return idlePose(m_product, m_idleTime.get());
    return entrancePose(m_product, f);
}

void ProductSceneView::draw(QPainter& painter) {
    const Pose p = pose();
    if (!m_model || p.opacity <= 0) return;
    const Placement place = placement(m_product);
    const double k = pointsPerUnit();
    painter.setClipRect(QRectF(0, 0, width, height));
    painter.setOpacity(painter.opacity() * std::min(1.0, p.opacity));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin at the well's centre, y up in scene units; the turn narrows the picture.
    painter.translate(width / 2, height / 2);
    painter.translate(0, -k * p.y);
    painter.scale(p.scale * std::cos(p.turn - place.restingTurn), p.scale);
    painter.translate(0, -k * place.heightOffset);
    painter.scale(place.scale * k / 100, place.scale * k / 100);
    m_model->draw(painter);
}

} // namespace velmora
