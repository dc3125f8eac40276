// Draws the product card's lit 3-D scene into a picture. The renderer lives in a module
// of its own (velmora-product-scene.so, beside the program), loaded when a card first
// shows a model, so that the 3-D libraries cost nothing to the notch until then. The
// module sees only this header: plain values in, a picture out.
#pragma once

#include "status/ProductMesh.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <expected>
#include <memory>

namespace velmora {

// What one scene is built from: it does not change while the scene is shown.
struct ProductSceneSetup {
    QSize size;                    // points
    qreal devicePixelRatio = 1;    // pixels a point
    const ProductMesh* mesh = nullptr; // none: the turntable stays empty
    double modelScale = 1;         // the holder's uniform scale
    double heightOffset = 0;       // the holder's height
    QImage environment;            // the studio lighting image; null: lights alone
    QColor rim;                    // the rim light's colour
    // The camera's bloom: light above the threshold (linear, 1 is white) spreads around
    // at this intensity; 0: no bloom.
    double bloomIntensity = 0;
    double bloomThreshold = 1;
};

// Where the turntable stands in one frame.
struct ProductScenePose {
    double y = 0;
    double scale = 1;
    double turn = 0;    // radians about the vertical axis
    double opacity = 1;
    bool operator==(const ProductScenePose&) const = default;
};

class ProductSceneRenderer {
public:
    virtual ~ProductSceneRenderer() = default;
    // The frame at `pose`: premultiplied, transparent where no model is, at the setup's
    // size in pixels.
    virtual QImage render(const ProductScenePose& pose) = 0;

    // The module's file name, looked for beside the program.
    static constexpr const char* moduleName = "velmora-product-scene.so";
    // The renderer for `setup`, or why there is none (no module, no OpenGL context, no
    // Qt Quick 3D). `module` is the module's path; empty: beside the program. Any thread;
    // the renderer is then used and destroyed on that thread.
    static std::expected<std::unique_ptr<ProductSceneRenderer>, QString>
    create(const ProductSceneSetup& setup, const QString& module = {});
};

// The module's one entry point: a renderer, or null with `why` set.
using ProductSceneRendererFactory = ProductSceneRenderer* (*)(const ProductSceneSetup* setup,
                                                               QString* why);
inline constexpr const char* productSceneFactorySymbol = "velmoraCreateProductSceneRenderer";

} // namespace velmora
