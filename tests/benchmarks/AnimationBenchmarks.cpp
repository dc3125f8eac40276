#include "notchkit/NotchShape.h"
#include "support/ManualScheduler.h"
#include "ui/AnimatedValue.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLoggingCategory>

#include <memory>
#include <vector>

using namespace velmora;

namespace {

void notchPath(benchmark::State& state) {
    const NotchShape shape{6, 10, 16, 3, 0.5523, true, 40};
    const QRectF rect(0, 0, 212, 38);
    for (auto _ : state)
        benchmark::DoNotOptimize(shape.path(rect));
}
BENCHMARK(notchPath);

// One frame of 100 springs in flight; each lap retargets those that settled.
void hundredSpringsPerFrame(benchmark::State& state) {
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler);
    std::vector<std::unique_ptr<AnimatedValue<QPointF>>> values;
    for (int i = 0; i < 100; ++i)
        values.push_back(std::make_unique<AnimatedValue<QPointF>>(QPointF(), clock));
    double target = 100;
    for (auto _ : state) {
        if (clock.activeCount() < values.size()) {
            state.PauseTiming();
            target = -target;
            for (auto& v : values)
                v->set(QPointF(target, target / 2), Animation::spring(0.32, 0.9));
            state.ResumeTiming();
        }
        scheduler.advance(seconds(1.0 / 60));
    }
}
BENCHMARK(hundredSpringsPerFrame);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A widgets application: the notch benchmark draws a graphics scene.
    QApplication app(argc, argv);
    // The app's info lines (one per hook event) would measure the terminal; QT_LOGGING_RULES
    // can turn them on again.
    QLoggingCategory::setFilterRules(QStringLiteral("com.tarrow.velmora.*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
