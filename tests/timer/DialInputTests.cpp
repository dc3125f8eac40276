#include "fakes/FakeNaturalScrolling.h"
#include "support/ManualScheduler.h"
#include "timer/DialClicks.h"
#include "timer/DialInput.h"
#include "timer/DialMotion.h"
#include "ui/WheelDirection.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointingDevice>
#include <QWheelEvent>

#include <memory>

#include <gtest/gtest.h>

using namespace velmora;
using Phase = DialInput::Phase;

namespace {

QWheelEvent wheelEvent(QPoint pixel, QPoint angle, Qt::ScrollPhase phase, bool inverted) {
    return QWheelEvent(QPointF(10, 10), QPointF(10, 10), pixel, angle, Qt::NoButton, Qt::NoModifier,
                       phase, inverted);
}

struct Recorder {
    std::vector<std::pair<double, Phase>> scrolls;
    std::vector<int> steps;
    std::vector<DialInput::DragPhase> drags;
    int taps = 0;
    DialInput::Handlers handlers() {
        return {[this](double d, Phase p) {
                    scrolls.push_back({d, p});
                },
                [this](int n) { steps.push_back(n); },
                [this](const DialInput::DragPhase& p) { drags.push_back(p); }, [this] { ++taps; }};
    }
};

} // namespace

TEST(DialInput, ScrollDeltasFollowNaturalScrollingWhateverTheSetting) {
    test::ManualScheduler scheduler;
    DialInput input(scheduler);
    Recorder r;
    input.handlers = r.handlers();
    struct Case {
        QPoint pixel;
        bool inverted;
        double delta;
    } cases[] = {{{-4, 1}, true, -4}, {{-4, 1}, false, 4}, {{0, 5}, true, -5}, {{0, 5}, false, 5}};
    for (const auto& c : cases) {
        r.scrolls.clear();
        input.wheel(DialInput::Wheel::from(wheelEvent(c.pixel, {}, Qt::ScrollUpdate, c.inverted)));
        ASSERT_EQ(r.scrolls.size(), 1u);
        EXPECT_EQ(r.scrolls[0].first, c.delta) << c.pixel.x() << "," << c.pixel.y();
        EXPECT_EQ(r.scrolls[0].second, Phase::changed);
    }
    // Line wheels: one step per notch, a horizontal notch to the right is -1.
    input.wheel(DialInput::Wheel::from(wheelEvent({}, {0, -120}, Qt::NoScrollPhase, false)));
    input.wheel(DialInput::Wheel::from(wheelEvent({}, {120, 0}, Qt::NoScrollPhase, true)));
    EXPECT_EQ(r.steps, (std::vector<int>{-1, -1}));
    // Fractions of a notch are smooth scrolling: a whole notch's worth is 13 points.
    r.scrolls.clear();
    input.wheel(DialInput::Wheel::from(wheelEvent({}, {-60, 0}, Qt::NoScrollPhase, true)));
    ASSERT_EQ(r.scrolls.size(), 1u);
    EXPECT_DOUBLE_EQ(r.scrolls[0].first, -6.5);
    EXPECT_EQ(r.steps.size(), 2u);
}

TEST(DialInput, PhasesWithAndWithoutTheDevicesHelp) {
    test::ManualScheduler scheduler;
    DialInput input(scheduler);
    Recorder r;
    input.handlers = r.handlers();
    auto send = [&](Qt::ScrollPhase phase, int dx) {
        input.wheel(DialInput::Wheel::from(wheelEvent({dx, 0}, {}, phase, true)));
    };
    send(Qt::ScrollBegin, 1);
    send(Qt::ScrollUpdate, 2);
    send(Qt::ScrollMomentum, 3);
    send(Qt::ScrollEnd, 0);
    std::vector<Phase> phases;
    for (auto& s : r.scrolls)
        phases.push_back(s.second);
    EXPECT_EQ(phases,
              (std::vector<Phase>{Phase::began, Phase::changed, Phase::momentum, Phase::ended}));

    // Without phases: the first event begins, a 120 ms pause ends, exactly once.
    r.scrolls.clear();
    send(Qt::NoScrollPhase, 5);
    scheduler.advance(0.1);
    send(Qt::NoScrollPhase, 5);
    scheduler.advance(0.119);
    EXPECT_EQ(r.scrolls.size(), 2u);
    scheduler.advance(0.002);
    scheduler.advance(1);
    ASSERT_EQ(r.scrolls.size(), 3u);
    EXPECT_EQ(r.scrolls[0].second, Phase::began);
    EXPECT_EQ(r.scrolls[1].second, Phase::changed);
    EXPECT_EQ(r.scrolls[2], std::make_pair(0.0, Phase::ended));
}

TEST(DialInput, DragVelocityAndTaps) {
    test::ManualScheduler scheduler;
    DialInput input(scheduler);
    Recorder r;
    input.handlers = r.handlers();
    input.tapRegion = QRectF(0, 0, 100, 40);

    // A click without movement: began, ended with zero translation and velocity, a tap.
    input.press(50, 1.0);
    input.release(50, 1.05, {50, 10});
    ASSERT_EQ(r.drags.size(), 2u);
    EXPECT_EQ(r.drags[1], (DialInput::DragPhase{DialInput::DragEnded{0, 0}}));
    EXPECT_EQ(r.taps, 1);

    // A press that wandered 3 points and came back is no tap.
    input.press(50, 2.0);
    input.dragTo(53, 2.01);
    input.release(50, 2.02, {50, 10});
    EXPECT_EQ(r.taps, 1);

    // A steady drag at 1000 pt/s, measured over the last six positions.
    r.drags.clear();
    input.press(0, 3.0);
    for (int i = 1; i <= 20; ++i)
        input.dragTo(i * 10, 3.0 + i * 0.01);
    input.release(210, 3.21, {});
    const auto& ended = std::get<DialInput::DragEnded>(r.drags.back());
    EXPECT_EQ(ended.translation, 210);
    EXPECT_NEAR(ended.velocity, 1000, 1);
}

TEST(DialClicks, ThinsToEverySecondDetentButAlwaysClicksTheEnd) {
    DialClicks clicks;
    clicks.last = 4;
    EXPECT_FALSE(clicks.shouldClick(5, 2, false));
    EXPECT_FALSE(clicks.shouldClick(4, 2, true));
    EXPECT_TRUE(clicks.shouldClick(5, 2, true));
    EXPECT_EQ(clicks.last, 5);
    EXPECT_TRUE(clicks.shouldClick(7, 2, false));
    EXPECT_FALSE(clicks.shouldClick(7, 2, true));
    DialClicks fresh;
    EXPECT_TRUE(fresh.shouldClick(30, 2, false));
}

// A trackpad stream over the dial as the timer page wires it: deltas divided by -13,
// thinned clicks every second detent.
TEST(DialInput, AWheelStreamTurnsTheDialAndClicksThinned) {
    struct Case {
        bool phases;
        bool inverted;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        test::ManualScheduler scheduler;
        DialInput input(scheduler);
        DialMotion dial(scheduler);
        DialClicks clicks;
        dial.range = {0, 57};
        dial.setValue(10);
        dial.lastDetent = 10;
        dial.rebase(1);
        clicks.last = 10;
        std::vector<int> clicked;
        dial.onDetent = [&](int i) {
            if (clicks.shouldClick(i, 2, dial.settleTarget == i)) clicked.push_back(i);
        };
        dial.onRest = [&](int i) {
            if (clicks.shouldClick(i, 2, true)) clicked.push_back(i);
        };
        input.handlers =
            DialInput::Handlers{[&](double d, Phase p) { dial.scroll(d / -13, p); },
                                [&](int n) { dial.step(n); },
                                [&](const DialInput::DragPhase& p) { dial.drag(p, -13); },
                                {}};
        // Fingers moving left by 13 pt per event: the scale follows, the value rises.
        const int dx = c.inverted ? -13 : 13;
        auto send = [&](Qt::ScrollPhase phase, int x) {
            input.wheel(DialInput::Wheel::from(wheelEvent({x, 0}, {}, phase, c.inverted)));
            scheduler.advance(0.016);
        };
        send(c.phases ? Qt::ScrollBegin : Qt::NoScrollPhase, dx);
        for (int i = 0; i < 4; ++i)
            send(c.phases ? Qt::ScrollUpdate : Qt::NoScrollPhase, dx);
        if (c.phases) send(Qt::ScrollEnd, 0);
        for (int i = 0; i < 500 && (dial.isSettling() || scheduler.pendingCount()); ++i)
            scheduler.advance(0.008);
        EXPECT_EQ(dial.value(), 15) << c.phases << c.inverted;
        EXPECT_EQ(clicked, (std::vector<int>{12, 14, 15})) << c.phases << c.inverted;
    }
}

// X11 wheel events never carry the natural-scrolling flag: the viewport's filter sets it
// from the source device's setting, so that the same finger movement turns the dial the
// same way on a device set to natural scrolling and on one that is not.
TEST(DialInput, TheFlagComesFromTheDeviceTheScrollCameFrom) {
    test::ManualScheduler scheduler;
    QGraphicsScene scene(0, 0, 200, 100);
    auto* input = new DialInput(scheduler);
    input->setSize({200, 100});
    scene.addItem(input);
    Recorder r;
    input->handlers = r.handlers();
    QGraphicsView view(&scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(200, 100);
    view.show();
    QCoreApplication::processEvents();
    test::FakeNaturalScrolling devices;
    devices.devices = {{7, true}, {8, false}};
    view.viewport()->installEventFilter(new WheelDirectionFilter(devices, &view));

    auto device = [](qint64 id) {
        return std::make_unique<QPointingDevice>("touchpad", id, QInputDevice::DeviceType::TouchPad,
                                                 QPointingDevice::PointerType::Finger,
                                                 QInputDevice::Capability::Position |
                                                     QInputDevice::Capability::Scroll |
                                                     QInputDevice::Capability::PixelScroll,
                                                 1, 0);
    };
    const auto natural = device(7), traditional = device(8), unknown = device(9);
    struct Case {
        const QPointingDevice* device;
        QPoint pixel;
        bool inverted;
        double delta;
    } cases[] = {
        // Fingers moving up: natural scrolling reports content moving up (+y), the other
        // setting the view moving down (-y); both turn the dial the same way.
        {natural.get(), {0, 5}, false, -5},
        {traditional.get(), {0, -5}, false, -5},
        {natural.get(), {-4, 1}, false, -4},
        // A flag already right is not turned again; a device that does not say keeps the
        // event's own.
        {natural.get(), {0, 5}, true, -5},
        {unknown.get(), {0, 5}, false, 5},
    };
    for (const Case& c : cases) {
        r.scrolls.clear();
        QWheelEvent event(QPointF(100, 50), QPointF(100, 50), c.pixel, c.pixel * 3, Qt::NoButton,
                          Qt::NoModifier, Qt::ScrollUpdate, c.inverted,
                          Qt::MouseEventNotSynthesized, c.device);
        QCoreApplication::sendEvent(view.viewport(), &event);
        ASSERT_EQ(r.scrolls.size(), 1u) << c.device->systemId();
        EXPECT_EQ(r.scrolls[0].first, c.delta)
            << "device " << c.device->systemId() << " " << c.pixel.x() << "," << c.pixel.y();
    }
}
