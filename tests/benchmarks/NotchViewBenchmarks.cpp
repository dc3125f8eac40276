// The cost of one frame of the notch opening: the animation advanced by one frame and
// the whole notch (light, surface, content, page) drawn with the raster engine at 2x.
#include "agents/AgentEvent.h"
#include "agents/AgentMonitor.h"
#include "notch/NotchEnvironmentFixture.h"
#include "notch/NotchViewModelFixture.h"
#include "notchui/NotchView.h"
#include "notchui/NotchViews.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <QGraphicsScene>
#include <QPainter>

#include <algorithm>
#include <ctime>

#include <sys/resource.h>

using namespace velmora;

namespace {

class Page final : public QGraphicsObject {
public:
    explicit Page(QSizeF size)
        : m_size(size) {}
    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->fillRect(QRectF(0, 0, m_size.width(), 120), QColor(40, 40, 48));
        p->setPen(Qt::white);
        p->drawText(QPointF(12, 24), QStringLiteral("Now Playing"));
    }

private:
    QSizeF m_size;
};

// The notch's services and view model, as the tests build them.
class Notch final : public test::NotchViewModelTest {
public:
    Notch() {
        AnimationClock::setShared(&animations);
        NotchViews::setPageFactoryForTesting(
            [](NotchViewModel::Page, const NotchViewContext& c) -> QGraphicsItem* {
                return new Page(c.size);
            });
        view = new NotchView(model(), env.environment, nullptr, animations);
        scene.addItem(view);
        view->setPos(400, 0);
        test::processPostedEvents();
    }
    ~Notch() override {
        delete view;
        NotchViews::setPageFactoryForTesting({});
        AnimationClock::setShared(nullptr);
    }
    void TestBody() override {}
    using NotchViewModelTest::agents;
    using NotchViewModelTest::play;
    using NotchViewModelTest::time;
    using NotchViewModelTest::vm;

    AnimationClock animations{time.scheduler};
    test::TestNotchEnvironment env{accessibility,  opener,     icons,
                                   time.scheduler, time.clock, animations};
    QGraphicsScene scene;
    NotchView* view = nullptr;
};

// Frames drawn per opening: half a second at 60 Hz covers the outline's spring and the
// open content's blur-in.
constexpr int openingFrames = 30;

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Pages the process touched for the first time (fresh memory faulted in): a count, steady
// where the CPU time of a shared machine is not.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The process's CPU time counts the work that Qt's raster engine hands to its threads.
void notchOpeningFrame(benchmark::State& state) {
    Notch notch;
    notch.play(); // a track playing: the closed notch has a light and a live activity
    test::processPostedEvents();
    QImage frame(1600, 840, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    auto render = [&] {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        notch.scene.render(&p, QRectF(0, 0, 800, 420), QRectF(0, 0, 800, 420));
    };
    // One opening first, untimed: what a process does once (loading the symbol font,
    // filling the glyph caches) is not the cost of a frame.
    notch.vm().open();
    for (int i = 0; i < openingFrames; ++i) {
        notch.time.advance(1.0 / 60);
        test::processPostedEvents();
        render();
    }
    int step = openingFrames;
    double slowest = 0;
    long faults = 0;
    for (auto _ : state) {
        if (step == openingFrames) {
            state.PauseTiming();
            // Closed again (the live activity keeps the clock running, so for a second),
            // then opening from its first frame.
            notch.vm().close();
            test::processPostedEvents();
            for (int i = 0; i < 60; ++i) {
                notch.time.advance(1.0 / 60);
                test::processPostedEvents();
            }
            notch.vm().open();
            test::processPostedEvents();
            step = 0;
            state.ResumeTiming();
        }
        ++step;
        notch.time.advance(1.0 / 60);
        test::processPostedEvents();
        const long faultsBefore = minorFaults();
        const double before = processSeconds();
        render();
        slowest = std::max(slowest, processSeconds() - before);
        faults += minorFaults() - faultsBefore;
    }
    // The slowest frame of all the openings: one slow frame is a visible stutter.
    state.counters["slowest_ms"] = slowest * 1e3;
    state.counters["faults_per_frame"] = double(faults) / double(state.iterations());
}
// Whole openings only, so that every frame of one counts alike.
BENCHMARK(notchOpeningFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(4 * openingFrames);

// One hook event among `range(0)` sessions at work, through the parts that read them: the
// store (telling its readers once a frame, as in the app), the notch view model and the
// closed notch's views, which sync with the frame, and the closed notch drawn. With a
// track playing (`range(1)`), the agents are in the side bubble instead, whose readout
// keeps the list it shows.
void hookEventAmongWorkingSessions(benchmark::State& state) {
    Notch notch;
    notch.agents.paceAnnouncements(&notch.animations);
    if (state.range(1)) notch.play();
    AgentEvent event;
    event.kind = AgentEvent::Working{};
    event.project = QStringLiteral("app");
    const qint64 count = state.range(0);
    for (qint64 i = 0; i < count; ++i) {
        event.session = QString::number(i);
        notch.agents.handle(event, notch.time.clock.now(), {});
    }
    QImage frame(800, 120, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    auto nextFrame = [&] {
        notch.time.advance(1.0 / 60);
        test::processPostedEvents();
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        notch.scene.render(&p, QRectF(0, 0, 400, 60), QRectF(400, 0, 400, 60));
    };
    for (int i = 0; i < 60; ++i) // the agents' view comes in
        nextFrame();
    qint64 next = 0;
    for (auto _ : state) {
        // A new prompt: the session moves to the end of the working list.
        event.session = QString::number(next++ % count);
        notch.agents.handle(event, notch.time.clock.now(), {});
        nextFrame();
    }
    state.counters["working"] = double(notch.vm().workingAgents().size());
}
BENCHMARK(hookEventAmongWorkingSessions)
    ->ArgsProduct({{100, 500, 1500}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

} // namespace
