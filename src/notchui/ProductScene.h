// The model well of the headphone product card: the connected product drawn from its
// picture, rising into place with one full turn (shown as the picture narrowing to an
// edge and widening again, mirrored while its back faces the viewer) as it grows and
// fades in, then bobbing and swaying gently for as long as the card is shown. Under
// Reduce Motion it only fades in at its place.
//
// The motion is that of a turntable in a small 3-D scene seen by a camera 2.35 units in
// front of it: positions and offsets are in scene units, turns in radians.
#pragma once

#include "agents/AnimationLoop.h"
#include "notchkit/ActivityEnvironment.h"
#include "status/HeadphoneProduct.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <memory>

namespace velmora {

class ProductSceneView final : public ObservedItem {
public:
    static constexpr double width = 128;
    static constexpr double height = 100;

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

    ProductSceneView(HeadphoneProduct product, const ActivityEnvironment& env,
                     QGraphicsItem* parent = nullptr);
    // Taking the scene down empties the model cache, so the next scene reads its file.
    ~ProductSceneView() override;

    HeadphoneProduct product() const { return m_product; }
    bool hasModel() const { return m_model != nullptr; }
    // The pose drawn now.
    Pose pose() const;
    bool isIdling() const { return m_idle.isRunning(); }

protected:
    QRectF layout() override { return {0, 0, width, height}; }
    void draw(QPainter& painter) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void animateEntrance();

    HeadphoneProduct m_product;
    const ActivityEnvironment& m_env;
    bool m_reduceMotion;
    std::shared_ptr<const ProductModel> m_model;
    bool m_started = false;
    AnimatedValue<double> m_entrance; // 0 at the start pose, 1 at rest
    AnimationLoop m_idle;
    Observable<double> m_idleTime;
};

} // namespace velmora
