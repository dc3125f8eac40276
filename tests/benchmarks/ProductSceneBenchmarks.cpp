// The cost of one frame of the headphone card's 3-D scene at the card's size (128 x 100
// points at 2x): the turntable moved, the scene rendered by the 3-D module with Mesa's
// software renderer (with the camera's bloom, as the card draws it, and without) and read
// back into a picture. Needs an X display for OpenGL (a private Xvfb when none is set).
#include "notchui/ProductScene.h"
#include "support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>

using namespace velmora;

namespace {

void productSceneFrame(benchmark::State& state) {
    // The server outlives the application's X connection: it ends with the process.
    static std::unique_ptr<test::XvfbServer> xvfb;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        xvfb = std::make_unique<test::XvfbServer>(640, 480);
        if (const QString failed = xvfb->start(); !failed.isEmpty()) {
            state.SkipWithError(failed.toStdString().c_str());
            return;
        }
        qputenv("DISPLAY", xvfb->display().toLocal8Bit());
    }
    const auto model = velmora::model(HeadphoneProduct::overEar);
    ProductSceneSetup setup;
    setup.size = QSize(int(ProductSceneView::width), int(ProductSceneView::height));
    setup.devicePixelRatio = 2;
    setup.mesh = model ? &model->mesh() : nullptr;
    setup.environment = ProductSceneView::studioEnvironment();
    setup.rim = QColor(0x8b, 0x5c, 0xf6);
    setup.bloomIntensity = state.range(0) ? ProductSceneView::bloomIntensity : 0;
    setup.bloomThreshold = ProductSceneView::bloomThreshold;
    const QString module = QCoreApplication::applicationDirPath() + "/../src/" +
                           ProductSceneRenderer::moduleName;
    auto renderer = ProductSceneRenderer::create(setup, module);
    if (!renderer) {
        state.SkipWithError(renderer.error().toStdString().c_str());
        return;
    }
    // The first frames compile the scene's shaders (faded in, then opaque): not timed.
    (*renderer)->render({0, 1, -1, 0.5});
    (*renderer)->render({0, 1, -1, 1});
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 60;
        const auto pose = ProductSceneView::idlePose(HeadphoneProduct::overEar, t);
        QImage frame = (*renderer)->render({pose.y, pose.scale, pose.turn, pose.opacity});
        benchmark::DoNotOptimize(frame.constBits());
    }
    renderer->reset();
    HeadphoneProductCache::clear();
}
// 1: with the camera's bloom, as the card renders it; 0: without.
BENCHMARK(productSceneFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
