/*
 * Drives animated values with a scheduler that is moved by hand, and checks positions, velocities,
 * completions and frame counts at chosen times. Setting a target with an animation starts the
 * shared clock; each advance() then lets it deliver the frames due, and the values move in those
 * frames. Without an animation a value jumps and needs no frame. The suites are aliases of one
 * fixture, so every test starts with a scheduler and a clock of its own.
 */
#include "support/ManualScheduler.h"
#include "ui/AnimatedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace velmora;

namespace {

struct Fixture : testing::Test {
    test::ManualScheduler scheduler;
    // Declared after the scheduler: members are built in this order and destroyed in reverse, so
    // the scheduler outlives the clock that was given it.
    AnimationClock clock{scheduler};
};
using Springs = Fixture;
using Curves = Fixture;
using FrameClock = Fixture;

// The physical spring, integrated numerically (RK4, unit mass) as an independent check.
struct Oscillator {
    // x is the offset from the target and v its rate of change: k pulls x towards 0 and c brakes
    // v.
    double k, c, x, v;
    void step(double dt) {
        // Takes the state as arguments so that the trial states below leave x and v alone until
        // all four slopes are known.
        auto acc = [this](double x_, double v_) { return -k * x_ - c * v_; };
        const double k1x = v, k1v = acc(x, v);
        const double k2x = v + k1v * dt / 2, k2v = acc(x + k1x * dt / 2, v + k1v * dt / 2);
        const double k3x = v + k2v * dt / 2, k3v = acc(x + k2x * dt / 2, v + k2v * dt / 2);
        const double k4x = v + k3v * dt, k4v = acc(x + k3x * dt, v + k3v * dt);
        x += dt / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        v += dt / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
};

} // namespace

TEST_F(Springs, FollowTheDampedOscillatorAndReportCompletionOnceSettled) {
    const double pi = std::numbers::pi;
    // Response 0.32 and damping fraction 0.9 give k of about 385.5 and c of about 35.3; c / (2 *
    // sqrt(k)) is 0.9 again. Moving from 0 to 100 starts at offset -100.
    Oscillator reference{std::pow(2 * pi / 0.32, 2), 4 * pi * 0.9 / 0.32, -100, 0};
    AnimatedValue<double> value(0, clock);
    bool done = false;
    value.set(100, Animation::spring(0.32, 0.9), [&] { done = true; });
    // Converted there and back, so the reference steps by the same, possibly rounded, duration
    // that advance() receives.
    const double frame = toSeconds(seconds(1.0 / 60));
    double t = 0;
    // The limit of 3 s ends the loop if the completion never runs; the assertion after it then
    // fails.
    while (!done && t < 3) {
        scheduler.advance(seconds(1.0 / 60));
        t += frame;
        for (int i = 0; i < 100; ++i)
            reference.step(frame / 100);
        // Skipped on the completing frame, where the value lands on exactly 100 while the
        // reference still has a small offset.
        if (!done) {
            EXPECT_NEAR(value.value(), 100 + reference.x, 1e-3) << "at " << t;
            EXPECT_NEAR(value.velocity()[0], reference.v, 1e-2) << "at " << t;
            // Guards against finishing late: as long as the value is animating, the reference must
            // still be visibly in motion.
            EXPECT_GT(std::abs(reference.x) + std::abs(reference.v) / 20, 1e-3) << "at " << t;
        }
    }
    ASSERT_TRUE(done);
    EXPECT_LT(std::abs(reference.x), 0.15); // settled: within a thousandth of the move
    EXPECT_EQ(value.value(), 100);
    EXPECT_FALSE(value.isAnimating());
}

TEST_F(Springs, RetargetingKeepsValueAndVelocity) {
    // Steps of 1 ms let the test look just one short frame past the retargeting.
    AnimationClock fine(scheduler, seconds(0.001));
    AnimatedValue<QPointF> point(QPointF(0, 0), fine);
    point.set(QPointF(100, 50), Animation::spring(0.32, 0.9));
    scheduler.advance(0.1);
    const QPointF before = point.value();
    const auto velocity = point.velocity();
    // Without real speed here, a retarget that dropped the velocity could pass unnoticed.
    ASSERT_GT(velocity[0], 100);
    point.set(QPointF(-40, 0), Animation::spring(0.5, 0.7));
    EXPECT_EQ(point.value(), before);
    EXPECT_NEAR(point.velocity()[0], velocity[0], 1e-6);
    EXPECT_NEAR(point.velocity()[1], velocity[1], 1e-6);
    scheduler.advance(0.001); // moving on with the old velocity
    // Velocity is per second, so 1 ms covers a thousandth of it; the tolerance leaves room for the
    // new spring's acceleration.
    EXPECT_NEAR(point.value().x(), before.x() + velocity[0] / 1000, 0.05);
    EXPECT_NEAR(point.value().y(), before.y() + velocity[1] / 1000, 0.05);
    scheduler.advance(3);
    EXPECT_EQ(point.value(), QPointF(-40, 0));
}

TEST_F(Springs, DurationAndBounceMapToDampingFraction) {
    // Positive bounce is taken from 1: 0.15 gives 0.85. Negative bounce over-damps by division:
    // -0.5 gives 1 / (1 - 0.5) = 2, not 1.5.
    EXPECT_EQ(Spring::withDuration(0.5, 0.15), (Spring{0.5, 0.85}));
    EXPECT_EQ(Spring::withDuration(0.5, 0), (Spring{0.5, 1}));
    EXPECT_EQ(Spring::withDuration(0.4, -0.5), (Spring{0.4, 2}));
    // Critically and over-damped springs never pass the target.
    for (double fraction : {1.0, 2.0}) {
        AnimatedValue<double> v(0, clock);
        v.set(1, Animation::spring(0.3, fraction));
        for (int i = 0; i < 120; ++i) {
            scheduler.advance(seconds(1.0 / 60));
            EXPECT_LE(v.value(), 1.0);
        }
    }
}

TEST_F(Curves, EaseCurvesTakeTheirDurationAndDelay) {
    struct Case {
        Animation animation;
        double at, expected;
    };
    // A delay comes off the elapsed time: at 1 s, a 0.5 s delay leaves half of a linear second,
    // and at 0.4 s nothing has moved.
    const Case cases[] = {
        {Animation::linear(1), 0.25, 0.25},        {Animation::easeInOut(1), 0.5, 0.5},
        {Animation::easeIn(1), 0.5, 0.3153},       {Animation::easeOut(1), 0.5, 0.6847},
        {Animation::easeOut(0.16), 0.16, 1},       {Animation::linear(1).delay(0.5), 0.4, 0},
        {Animation::linear(1).delay(0.5), 1, 0.5},
    };
    for (const Case& c : cases) {
        test::ManualScheduler s;
        AnimationClock ownClock(s, seconds(0.01));
        AnimatedValue<double> v(0, ownClock);
        v.set(1, c.animation);
        // The extra nanosecond keeps rounding from missing the frame due at exactly this time; a
        // linear curve one 10 ms frame behind would be off by 0.01, beyond the tolerance.
        s.advance(c.at + 1e-9);
        EXPECT_NEAR(v.value(), c.expected, 2e-3) << "at " << c.at;
    }
}

TEST_F(Curves, CustomCurveRunsUntilItSaysItIsFinished) {
    // Rises to 0.5 by 0.25 s, holds there, and ends at 0.5 s by returning no fraction. The value
    // must then land on its target, although the curve never reached 1.
    struct Half : CustomCurve {
        std::optional<double> fraction(double t) const override {
            return t < 0.5 ? std::optional(std::min(t * 4, 1.0) / 2) : std::nullopt;
        }
    };
    AnimatedValue<QColor> colour(QColor(0, 0, 0, 0), clock);
    bool done = false;
    colour.set(QColor(255, 0, 0), Animation::custom(std::make_shared<Half>()),
               [&] { done = true; });
    scheduler.advance(0.3);
    // Half-way in premultiplied terms: red at half opacity, not a darkened red.
    EXPECT_NEAR(colour.value().alphaF(), 0.5, 0.01);
    // Premultiplied red 0.5 divided by alpha 0.5 is 1; mixing the plain channels would give 0.5.
    EXPECT_NEAR(colour.value().redF(), 1.0, 0.01);
    EXPECT_FALSE(done);
    scheduler.advance(0.3);
    EXPECT_TRUE(done);
    EXPECT_EQ(colour.value(), QColor(255, 0, 0));
}

TEST_F(FrameClock, SchedulesNoFramesWhileNothingMoves) {
    AnimatedValue<double> a(0, clock), b(0, clock);
    a.set(5); // without an animation: jumps
    scheduler.advance(1);
    EXPECT_EQ(clock.framesDelivered(), 0u);
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    a.set(10, Animation::easeOut(0.5));
    b.set(10, Animation::easeOut(0.25));
    EXPECT_TRUE(clock.isRunning());
    scheduler.advance(1);
    const auto frames = clock.framesDelivered();
    // Half a second at 60 frames a second is 30 frames; separate ticks for b would add about 15
    // and exceed the limit.
    EXPECT_GE(frames, 30u); // one tick drives both
    EXPECT_LE(frames, 32u);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(10);
    EXPECT_EQ(clock.framesDelivered(), frames);
}

// A call at the frame's end sees every value of that frame moved, whichever ticked first;
// asked for outside a frame, it waits for the next one (and asks for it).
TEST_F(FrameClock, FrameEndCallsSeeTheWholeFrameMoved) {
    AnimatedValue<double> a(0, clock), b(0, clock);
    std::vector<std::pair<double, double>> seen;
    auto look = [&] { seen.emplace_back(a.value(), b.value()); };
    // Runs during a's own move, when b may still hold its old value, so the look is put off to the
    // frame's end.
    a.onPresent = [&] {
        EXPECT_TRUE(clock.isInFrame());
        clock.atFrameEnd(look);
    };
    a.set(1, Animation::linear(0.5));
    b.set(1, Animation::linear(0.5));
    scheduler.advance(1.0 / 60);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_GT(seen[0].second, 0) << "b had not moved yet";
    EXPECT_EQ(seen[0].first, seen[0].second);
    scheduler.advance(1);
    a.onPresent = nullptr;
    seen.clear();
    EXPECT_FALSE(clock.isInFrame());
    clock.atFrameEnd(look);
    EXPECT_TRUE(seen.empty());
    scheduler.advance(1.0 / 60);
    EXPECT_EQ(seen.size(), 1u);
    // A single frame-end call gets its one frame and doesn't keep the clock going.
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(FrameClock, CompletionsRunOnceAndSupersededChangesReportToo) {
    AnimatedValue<double> v(0, clock);
    int first = 0, second = 0;
    v.set(1, Animation::linear(1), [&] { ++first; });
    scheduler.advance(0.2);
    // The superseded completion runs inside set(), before any further frame.
    v.set(2, Animation::linear(1), [&] { ++second; });
    EXPECT_EQ(first, 1);
    // Both completions arrive with the running 1 s motion; a restart over 5 s would leave them
    // waiting after 1.1 s.
    v.set(2, Animation::linear(5), [&] { ++second; }); // same target: the motion goes on
    scheduler.advance(1.1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(v.value(), 2);

    v.set(3, Animation::linear(1));
    v.set(3); // the same target without an animation: there at once
    EXPECT_EQ(v.value(), 3);
    EXPECT_FALSE(v.isAnimating());
}

TEST_F(FrameClock, PresentedValueIsObservedFrameByFrame) {
    AnimatedValue<double> v(0, clock);
    int changes = 0;
    // A std::function, since the lambda has to name itself to track again after each change.
    std::function<void()> track = [&] {
        withObservationTracking([&] { (void)v.value(); }, [&] { ++changes, track(); });
    };
    track();
    v.set(1, Animation::linear(0.1));
    scheduler.advance(1);
    // 0.1 s at 60 frames a second is 6 changes, with one more allowed for the landing frame.
    EXPECT_GE(changes, 6);
    EXPECT_LE(changes, 7);
    const int settled = changes;
    scheduler.advance(1);
    EXPECT_EQ(changes, settled);
}

TEST_F(FrameClock, AChangeMadeOnArrivalIsKept) {
    AnimatedValue<double> v(0, clock);
    int arrivals = 0, firstDone = 0;
    v.onPresent = [&] {
        // Only the first arrival turns back; the count keeps a repeated presentation of 1 from
        // restarting the return.
        if (v.value() == 1 && ++arrivals == 1) v.set(0, Animation::linear(0.5));
    };
    v.set(1, Animation::linear(0.5), [&] { ++firstDone; });
    scheduler.advance(0.6);
    // Turning back from within the arriving frame must neither lose nor repeat the first
    // completion.
    EXPECT_EQ(firstDone, 1);
    EXPECT_TRUE(v.isAnimating());
    EXPECT_EQ(v.target(), 0);
    scheduler.advance(1);
    EXPECT_EQ(v.value(), 0);
    EXPECT_FALSE(clock.isRunning());
}
