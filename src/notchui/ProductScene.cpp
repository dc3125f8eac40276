#include "notchui/ProductScene.h"

#include "core/Log.h"
#include "notchkit/Brand.h"

#include <QLinearGradient>
#include <QMatrix4x4>
#include <QPainter>
#include <QPainterPath>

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

QString& rendererModule() {
    static QString path;
    return path;
}

} // namespace

const QImage& ProductSceneView::studioEnvironment() {
    static const QImage image = [] {
        QImage canvas(512, 256, QImage::Format_ARGB32_Premultiplied);
        if (canvas.isNull()) return canvas;
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        // A space of 1024 x 512 with its origin at the bottom left, y growing upwards.
        painter.translate(0, 256);
        painter.scale(0.5, -0.5);
        QLinearGradient floorToSky(0, 0, 0, 512);
        floorToSky.setColorAt(0, QColor::fromRgbF(0.05F, 0.05F, 0.05F));
        floorToSky.setColorAt(0.5, QColor::fromRgbF(0.18F, 0.18F, 0.18F));
        floorToSky.setColorAt(1, QColor::fromRgbF(0.04F, 0.04F, 0.04F));
        painter.fillRect(QRectF(0, 0, 1024, 512), floorToSky);
        auto softbox = [&](QRectF frame, double radius, double alpha) {
            QPainterPath path;
            path.addRoundedRect(frame, radius, radius);
            painter.fillPath(path, QColor::fromRgbF(1, 1, 1, float(alpha)));
        };
        softbox({180, 300, 220, 110}, 30, 0.95);
        softbox({640, 260, 160, 160}, 40, 0.6);
        painter.fillRect(QRectF(0, 0, 1024, 60), QColor::fromRgbF(0.66F, 0.38F, 1.0F, 0.5F));
        return canvas;
    }();
    return image;
}

void ProductSceneView::setRendererModuleForTesting(const QString& path) {
    rendererModule() = path;
}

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

QPointF ProductSceneView::project(const QVector3D& point) {
    // The camera at (0, 0.3, 2.35) looking at the origin, its field of view 28 degrees
    // from the well's top to its bottom.
    const QVector3D eye(0, 0.3F, 2.35F);
    const QVector3D forward = (-eye).normalized();
    const QVector3D right = QVector3D::crossProduct(forward, {0, 1, 0}).normalized();
    const QVector3D up = QVector3D::crossProduct(right, forward);
    const QVector3D v = point - eye;
    const double depth = QVector3D::dotProduct(v, forward);
    const double focal = height / 2 / std::tan(14 * std::numbers::pi / 180);
    return {width / 2 + focal * QVector3D::dotProduct(v, right) / depth,
            height / 2 - focal * QVector3D::dotProduct(v, up) / depth};
}

QRectF ProductSceneView::restingBounds(HeadphoneProduct product, const ProductMesh& mesh) {
    // As the scene stands the model at rest: turned by the resting turn, scaled and raised
    // by its holder.
    const Placement place = placement(product);
    QMatrix4x4 atRest;
    atRest.translate(0, float(place.heightOffset), 0);
    atRest.scale(float(place.scale));
    atRest.rotate(float(place.restingTurn * 180 / std::numbers::pi), 0, 1, 0);
    double left = width, top = height, right = 0, bottom = 0;
    for (const ProductMesh::Part& part : mesh.parts)
        for (std::size_t i = 0; i < part.vertexCount(); ++i) {
            const QPointF p = project(atRest.map(part.position(i)));
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
    return right > left ? QRectF(left, top, right - left, bottom - top) : QRectF();
}

ProductSceneView::ProductSceneView(HeadphoneProduct product, const ActivityEnvironment& env,
                                   QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_product(product)
    , m_env(env)
    , m_reduceMotion(env.reduceMotion())
    , m_model(model(product))
    , m_restingBounds(m_model ? restingBounds(product, m_model->mesh()) : QRectF())
    , m_entrance(0, env.animations)
    , m_idle(env.animations) {
    m_idle.onFrame = [this](double elapsed) { m_idleTime.set(elapsed); };
}

ProductSceneView::~ProductSceneView() {
    // Rendering stops with the scene; the next card reads its model file again.
    m_scene3D.reset();
    HeadphoneProductCache::clear();
}

// Once, when there is something to show the entrance with: the 3-D scene's first frame, or
// the flat picture where there will be none. A scene that takes seconds to prepare (a
// software OpenGL) would otherwise come in at rest, its entrance over before it was seen.
void ProductSceneView::animateEntrance() {
    if (m_entered) return;
    m_entered = true;
    if (m_reduceMotion) {
        // In place at the resting turn, fading in; nothing moves after that.
        m_entrance.set(1, Animation::linear(0.3));
    } else {
        m_entrance.set(1, Animation::timing(TimingCurve{0.12, 0.9, 0.25, 1.0}, 1.3),
                       [this] { m_idle.start(); });
    }
    if (onEntrance) onEntrance();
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

bool ProductSceneView::isRendering3D() const {
    return m_scene3D && m_scene3D->state() == OffThreadProductScene::State::ready &&
           !m_scene3D->frame().isNull();
}

bool ProductSceneView::isFrameCurrent() const {
    if (!m_model) return true;
    if (!m_scene3D) return false;
    if (m_scene3D->state() == OffThreadProductScene::State::unavailable) return true;
    const Pose p = pose();
    return isRendering3D() &&
           m_scene3D->framePose() == ProductScenePose{p.y, p.scale, p.turn, p.opacity};
}

void ProductSceneView::prepareScene(const QPainter& painter) {
    if (m_scene3D) return;
    const Placement place = placement(m_product);
    ProductSceneSetup setup;
    setup.size = QSize(int(width), int(height));
    setup.devicePixelRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    setup.modelScale = place.scale;
    setup.heightOffset = place.heightOffset;
    setup.environment = studioEnvironment();
    const QColor rim = Brand::colors()[1];
    setup.rim = rim.isValid() ? rim : QColor(0x80, 0x00, 0x80);
    setup.bloomIntensity = bloomIntensity;
    setup.bloomThreshold = bloomThreshold;
    m_scene3D = std::make_unique<OffThreadProductScene>(setup, m_model, rendererModule());
    m_scene3D->onChange = [this] { sceneChanged(); };
}

// A frame came in, or the scene will not come.
void ProductSceneView::sceneChanged() {
    const bool unavailable = m_scene3D->state() == OffThreadProductScene::State::unavailable;
    if (unavailable) {
        static bool told = false;
        if (!told) {
            told = true;
            qCInfo(lcUI).noquote()
                << QStringLiteral("The headphone card shows its flat picture: no 3-D scene (%1)")
                       .arg(m_scene3D->problem());
        }
    }
    if (unavailable || isRendering3D()) animateEntrance();
    update();
}

void ProductSceneView::draw(QPainter& painter) {
    if (!m_model) {
        // An empty well: the glow alone, from the first paint.
        animateEntrance();
        return;
    }
    prepareScene(painter);
    const Pose p = pose();
    // Asked also while the model is unseen before its entrance: the first frame starts it.
    if (m_scene3D->state() != OffThreadProductScene::State::unavailable)
        m_scene3D->request({p.y, p.scale, p.turn, p.opacity});
    if (p.opacity <= 0) return;
    if (isRendering3D()) {
        // The last finished frame: at most a frame behind the pose asked for.
        painter.drawImage(QRectF(0, 0, width, height), m_scene3D->frame());
        return;
    }
    drawPicture(painter, p);
}

// The picture covers the model's resting rectangle, moved as the turntable moves the
// model: raised, scaled about the scene's origin, and narrowed by the turn from rest.
void ProductSceneView::drawPicture(QPainter& painter, const Pose& p) {
    const QRectF picture = m_model->bounds();
    if (m_restingBounds.isEmpty() || picture.isEmpty()) return;
    const Placement place = placement(m_product);
    const QPointF origin = project({0, 0, 0});
    painter.setClipRect(QRectF(0, 0, width, height), Qt::IntersectClip);
    painter.setOpacity(painter.opacity() * std::min(1.0, p.opacity));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(origin);
    painter.translate(0, -pointsPerUnit() * p.y);
    painter.scale(p.scale * std::cos(p.turn - place.restingTurn), p.scale);
    painter.translate(-origin);
    painter.translate(m_restingBounds.topLeft());
    painter.scale(m_restingBounds.width() / picture.width(),
                  m_restingBounds.height() / picture.height());
    painter.translate(-picture.topLeft());
    m_model->draw(painter);
}

} // namespace velmora
