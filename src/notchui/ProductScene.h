// The model well of the headphone product card: the connected product as a small lit 3-D
// model on a turntable, rising into place with one full turn as it grows and fades in,
// then bobbing and swaying gently for as long as the card is shown. Under Reduce Motion it
// only fades in at its place.
//
// The scene (camera 2.35 units in front of the turntable with a faint bloom on
// highlights, key, rim and fill lights, a studio lighting image) is prepared and rendered
// by the 3-D module on a thread of its own (OffThreadProductScene): no frame of the notch
// waits for it. The entrance starts with the scene's first frame, however long preparing
// it took (the well shows only the card's glow until then), so that it is seen. Where no
// 3-D scene can be had, the product's flat picture makes the entrance on the same
// turntable, from when that is known (its turn shown as the picture narrowing to an edge
// and widening again); at rest it covers the rectangle the model covers on screen.
// Positions and offsets are in scene units, turns in radians.
#pragma once

#include "agents/AnimationLoop.h"
#include "notchkit/ActivityEnvironment.h"
#include "notchui/OffThreadProductScene.h"
#include "status/HeadphoneProduct.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <functional>
#include <memory>

namespace velmora {

class ProductSceneView final : public ObservedItem {
public:
    static constexpr double width = 128;
    static constexpr double height = 100;
    // The camera's faint bloom on highlights.
    static constexpr double bloomIntensity = 0.15;
    static constexpr double bloomThreshold = 0.95;

    // How a product stands in the scene.
    struct Placement {
        double scale = 1;
        double heightOffset = 0;
        double restingTurn = 0;
    };
    static Placement placement(HeadphoneProduct product);

    // The turntable's pose: height, uniform scale, turn about the vertical axis, opacity.
    struct Pose {
        double y = 0;
        double scale = 1;
        double turn = 0;
        double opacity = 1;
    };
    // Part of the way (on the entrance curve) from the start pose to the resting one.
    static Pose entrancePose(HeadphoneProduct product, double fraction);
    // At rest, `elapsed` seconds into the bob and sway that follow the entrance.
    static Pose idlePose(HeadphoneProduct product, double elapsed);
    // Points on screen per scene unit at the scene's origin.
    static double pointsPerUnit();
    // Where the camera shows a scene point, in the well's points (y down).
    static QPointF project(const QVector3D& point);
    // The rectangle of the well the model covers at rest, placed as the product stands.
    static QRectF restingBounds(HeadphoneProduct product, const ProductMesh& mesh);

    ProductSceneView(HeadphoneProduct product, const ActivityEnvironment& env,
                     QGraphicsItem* parent = nullptr);
    // Taking the scene down empties the model cache, so the next scene reads its file.
    ~ProductSceneView() override;

    HeadphoneProduct product() const { return m_product; }
    bool hasModel() const { return m_model != nullptr; }
    // The pose drawn now.
    Pose pose() const;
    bool isIdling() const { return m_idle.isRunning(); }
    // Whether the 3-D scene draws the model (else the flat picture does).
    bool isRendering3D() const;
    // Whether what is drawn now is final for the pose of now: the 3-D frame of that pose,
    // or the flat picture where there is no 3-D scene.
    bool isFrameCurrent() const;
    // Whether the entrance has begun: with the 3-D scene's first frame, once it is known
    // that there will be none, or at the first paint without a model.
    bool hasEntered() const { return m_entered; }
    // Called once, when the entrance begins.
    std::function<void()> onEntrance;

    // The studio lighting image (512 x 256), drawn once and kept for the process.
    static const QImage& studioEnvironment();
    // Tests load the 3-D module from the build tree (empty: beside the program).
    static void setRendererModuleForTesting(const QString& path);

protected:
    QRectF layout() override { return {0, 0, width, height}; }
    void draw(QPainter& painter) override;

private:
    void animateEntrance();
    // Starts preparing the 3-D scene on the first frame drawn.
    void prepareScene(const QPainter& painter);
    void sceneChanged();
    void drawPicture(QPainter& painter, const Pose& p);

    HeadphoneProduct m_product;
    const ActivityEnvironment& m_env;
    bool m_reduceMotion;
    std::shared_ptr<const ProductModel> m_model;
    QRectF m_restingBounds; // of the model, where the flat picture stands at rest
    bool m_entered = false;
    AnimatedValue<double> m_entrance; // 0 at the start pose, 1 at rest
    AnimationLoop m_idle;
    Observable<double> m_idleTime;
    std::unique_ptr<OffThreadProductScene> m_scene3D;
};

} // namespace velmora
