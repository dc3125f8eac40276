// The headphone card's 3-D scene with the 3-D module and Mesa's software renderer. Needs
// an X display for OpenGL (a private Xvfb when none is set).
//
// firstCardStall: the longest the interface thread is held up while the process's first
// card comes in. The card's scene is put on a stage and painted 60 times a second for the
// card's display time (2.5 s); each frame's work on this thread (events, then painting)
// is timed. Registered first, so that it meets the module unloaded; run it alone
// (--benchmark_filter=firstCardStall) for the figure.
//
// productSceneFrame: one frame at the card's size (128 x 100 points at 2x): the turntable
// moved, the scene rendered (with the camera's bloom, as the card draws it, and without)
// and read back into a picture.
#include "notchui/OffThreadProductScene.h"
#include "notchui/ProductScene.h"

#include "fakes/FakeAccessibility.h"
#include "support/ManualScheduler.h"
#include "support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QOpenGLContext>
#include <QPainter>
#include <QThread>

#include <memory>

using namespace velmora;

namespace {

// The server outlives the application's X connection: it ends with the process.
bool haveDisplay(benchmark::State& state) {
    static std::unique_ptr<test::XvfbServer> xvfb;
    static bool connected = false;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        xvfb = std::make_unique<test::XvfbServer>(640, 480);
        if (const QString failed = xvfb->start(); !failed.isEmpty()) {
            state.SkipWithError(failed.toStdString().c_str());
            return false;
        }
        qputenv("DISPLAY", xvfb->display().toLocal8Bit());
    }
    // The offscreen platform opens its X connection with the process's first OpenGL
    // context, unguarded: a first context made on the scene thread and one made here at
    // the same moment each open one, and one is closed under the other (a crash, or a
    // wait on the freed display's lock that never ends). Opened here, before any scene.
    if (!connected) connected = QOpenGLContext().create();
    return true;
}

// The scene thread lets go of a card's scene after the card, once a preparation under way
// is done; on a busy machine that comes seconds later, and the next figure would share
// the processors with it.
bool sceneThreadIdle(benchmark::State& state) {
    QElapsedTimer waited;
    waited.start();
    while (OffThreadProductScene::scenesHeld() > 0) {
        if (waited.elapsed() > 120000) {
            state.SkipWithError("the scene thread still holds a scene after 120 s");
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

QString builtModule() {
    return QCoreApplication::applicationDirPath() + "/../src/" + ProductSceneRenderer::moduleName;
}

void firstCardStall(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    ProductSceneView::setRendererModuleForTesting(builtModule());
    for (auto _ : state) {
        test::ManualTime time;
        AnimationClock animations{time.scheduler};
        AnimationClock::setShared(&animations);
        test::FakeAccessibility accessibility;
        ActivityEnvironment env{animations, time.scheduler, time.clock, &accessibility};
        QGraphicsScene stage;
        QImage canvas(256, 200, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(2);
        auto* view = new ProductSceneView(HeadphoneProduct::overEar, env);
        const double frame = 1000.0 / 60;
        double longest = 0;
        double first3D = -1;
        QElapsedTimer card;
        card.start();
        for (int n = 0; card.elapsed() < 2500; ++n) {
            QElapsedTimer step;
            step.start();
            if (!view->scene()) stage.addItem(view);
            QCoreApplication::processEvents();
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            stage.render(&painter, QRectF(0, 0, 128, 100), view->sceneBoundingRect());
            painter.end();
            longest = std::max(longest, double(step.nsecsElapsed()) / 1e6);
            if (first3D < 0 && view->isRendering3D()) first3D = double(card.elapsed());
            // On to the next frame's time, as the display would pace it.
            const double next = (n + 1) * frame;
            if (card.elapsed() < next) QThread::usleep(qint64((next - card.elapsed()) * 1000));
            time.advance(frame / 1000);
        }
        state.counters["longest_stall_ms"] = longest;
        // 1 when the card ended on 3-D frames (0: the flat picture stood in throughout).
        state.counters["drew_3d"] = view->isRendering3D();
        // When the first 3-D frame was drawn (-1: never).
        state.counters["first_3d_frame_ms"] = first3D;
        delete view;
        const bool idle = sceneThreadIdle(state);
        AnimationClock::setShared(nullptr);
        if (!idle) break;
    }
    ProductSceneView::setRendererModuleForTesting({});
    HeadphoneProductCache::clear();
}
BENCHMARK(firstCardStall)->Iterations(1)->Unit(benchmark::kMillisecond);

void productSceneFrame(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    const auto model = velmora::model(HeadphoneProduct::overEar);
    ProductSceneSetup setup;
    setup.size = QSize(int(ProductSceneView::width), int(ProductSceneView::height));
    setup.devicePixelRatio = 2;
    setup.mesh = model ? &model->mesh() : nullptr;
    setup.environment = ProductSceneView::studioEnvironment();
    setup.rim = QColor(0x8b, 0x5c, 0xf6);
    setup.bloomIntensity = state.range(0) ? ProductSceneView::bloomIntensity : 0;
    setup.bloomThreshold = ProductSceneView::bloomThreshold;
    auto renderer = ProductSceneRenderer::create(setup, builtModule());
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
