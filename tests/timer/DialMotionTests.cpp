/*
 * Drives a dial with scroll, wheel, drag and settle input and checks the value it shows, the stops
 * it reports and where it rests. The fixture records the dial's detent and rest callbacks in
 * vectors, so a test places the dial, feeds a gesture and compares what was recorded. A settle
 * runs on the manual scheduler, so a test has to advance time, usually through runSettle, before
 * it reads the resting place.
 */
#include "support/ManualScheduler.h"
#include "timer/DialMotion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using Phase = DialInput::Phase;
using Edge = DialMotion::Edge;

namespace {

class DialMotionTest : public testing::Test {
protected:
    void SetUp() override {
        dial.range = {0, 57};
        // The target is copied at the moment of the callback, because it is cleared once the dial
        // has come to rest and could not be read afterwards.
        dial.onDetent = [this](int i) {
            detents.push_back(i);
            settleTargets.push_back(dial.settleTarget);
        };
        dial.onRest = [this](int i) { rests.push_back(i); };
    }
    // Places the dial as the timer page does.
    void place(int index) {
        dial.setValue(index);
        // Marks the stop as already reported, so detents stays empty until the dial reaches a
        // different one.
        dial.lastDetent = index;
        dial.rebase(1);
    }
    // Runs the settle to its end (bounded so a spring that never rests fails the test).
    void runSettle() {
        // 2000 passes of 8 ms allow 16 s of simulated time, and each pass is one step of the
        // spring.
        for (int i = 0; i < 2000 && dial.isSettling(); ++i)
            scheduler.advance(0.008);
    }

    test::ManualScheduler scheduler;
    // Built on the scheduler above, so it has to be declared after it and is destroyed before it.
    DialMotion dial{scheduler};
    std::vector<int> detents, rests;
    std::vector<std::optional<int>> settleTargets;
};

} // namespace

TEST(DialMotionMath, RubberBandAndDetents) {
    test::ManualScheduler scheduler;
    DialMotion dial(scheduler);
    dial.range = {0, 57};
    EXPECT_NEAR(DialMotion::rubberBand(1), 0.53, 0.005);
    EXPECT_NEAR(DialMotion::rubberBand(3), 1.45, 0.005);
    // The shown overshoot grows ever more slowly and levels off at 12 stops, however far the input
    // goes.
    EXPECT_NEAR(DialMotion::rubberBand(1e9), 12, 1e-3);
    struct Case {
        double position;
        // The nearest stop is taken first and then limited to the range, so 80 gives 57 and -2.5
        // gives 0.
        int detent;
    } cases[] = {{2.5, 3}, {2.49, 2}, {-2.5, 0}, {57.4, 57}, {80, 57}, {9.6, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(dial.detent(c.position), c.detent) << c.position;
    dial.range = {-5, 5};
    // Halves round away from zero. The -2.5 case above cannot show this, since the range cut its
    // result to 0.
    EXPECT_EQ(dial.detent(-2.5), -3);
}

TEST_F(DialMotionTest, ScrollPastTheUpperEndRubberBandsAndSettlesBack) {
    place(57);
    dial.scroll(2, Phase::began);
    dial.scroll(3, Phase::changed);
    EXPECT_NEAR(dial.value(), 57 + 2.24, 0.01);
    // The raw overshoot is 2 + 3 = 5 stops, and the progress stops at 1. No push handler is set in
    // this test, and the dial does not count as pushed through.
    EXPECT_EQ(dial.pushProgress(), 1);
    EXPECT_FALSE(dial.hasPushedThrough());
    // Scrolling back first unwinds the overshoot scrolled, not the shorter one shown.
    dial.scroll(-4, Phase::changed);
    // 2 + 3 - 4 leaves a raw overshoot of 1.
    EXPECT_NEAR(dial.value(), 57 + DialMotion::rubberBand(1), 1e-9);
    dial.scroll(0, Phase::ended);
    runSettle();
    EXPECT_EQ(dial.value(), 57);
    EXPECT_EQ(rests, std::vector<int>{57});
    // Past the end the nearest stop is still 57, which place already marked as reported.
    EXPECT_TRUE(detents.empty());
    EXPECT_EQ(dial.pushProgress(), 0);
}

TEST_F(DialMotionTest, PushThroughFiresOncePerGestureAndOnlyBeforeMomentum) {
    std::vector<Edge> pushes;
    dial.onPushThrough = [&](Edge e) { pushes.push_back(e); };
    place(57);
    dial.scroll(1, Phase::began);
    dial.scroll(1, Phase::changed);
    const double before = dial.value();
    dial.scroll(1, Phase::changed); // overshoot 3
    EXPECT_EQ(pushes, std::vector<Edge>{Edge::upper});
    // The scroll that pushes through does not move the dial, which keeps showing the overshoot of
    // 2.
    EXPECT_EQ(dial.value(), before);
    dial.scroll(1, Phase::changed);
    EXPECT_EQ(pushes.size(), 1u);

    // A momentum-only overshoot never pushes through.
    pushes.clear();
    place(0);
    dial.scroll(0, Phase::began);
    // The 4 stops of momentum exceed the 3 that pushed through above, yet they only stretch the
    // dial below 0.
    dial.scroll(-4, Phase::momentum);
    dial.scroll(-1, Phase::ended);
    EXPECT_TRUE(pushes.empty());
    EXPECT_LT(dial.value(), 0);
}

TEST_F(DialMotionTest, WheelPushesAtAnEnd) {
    std::vector<Edge> pushes;
    dial.onPushThrough = [&](Edge e) { pushes.push_back(e); };
    place(57);
    // Two wheel notches make a push at an end, so the first fills half the progress and leaves the
    // value alone.
    dial.step(1);
    EXPECT_EQ(dial.pushProgress(), 0.5);
    EXPECT_EQ(dial.value(), 57);
    // 0.59 s is just before and 0.61 s just after the moment at which a lone push is forgotten.
    scheduler.advance(0.59);
    EXPECT_EQ(dial.pushProgress(), 0.5);
    scheduler.advance(0.02);
    EXPECT_EQ(dial.pushProgress(), 0);
    EXPECT_EQ(dial.wheelPushes(), 0);

    dial.step(1);
    // The second notch comes 0.3 s after the first, before the count is dropped, so it completes
    // the push.
    scheduler.advance(0.3);
    dial.step(1);
    EXPECT_EQ(pushes, std::vector<Edge>{Edge::upper});
    EXPECT_EQ(dial.pushProgress(), 1);
    scheduler.advance(1);
    EXPECT_EQ(dial.pushProgress(), 1); // the lone-push undo acts only on a count of 1

    // An inward notch resets the count and settles one stop inward.
    dial.step(1);
    dial.step(-1);
    EXPECT_EQ(dial.wheelPushes(), 0);
    EXPECT_EQ(dial.pushProgress(), 0);
    runSettle();
    EXPECT_EQ(rests.back(), 56);
    EXPECT_EQ(dial.value(), 56);
}

TEST_F(DialMotionTest, DragReleaseProjectsWithTheVelocity) {
    place(50);
    dial.drag(DialInput::DragBegan{}, -13);
    // 13 pt at -13 pt per stop is one stop down, from 50 to 49.
    dial.drag(DialInput::DragChanged{13}, -13);
    EXPECT_DOUBLE_EQ(dial.value(), 49);
    // 1000 pt/s to the right at -13 pt per stop: about 38.4 stops downward.
    dial.drag(DialInput::DragEnded{13, 1000}, -13);
    ASSERT_TRUE(dial.settleTarget);
    // 1000 / -13 is about -76.9 stops per second, and the projection covers roughly half a second
    // of that: 49 - 38.38 = 10.62.
    EXPECT_EQ(*dial.settleTarget, 11); // 49 - 38.38, rounded
    runSettle();
    EXPECT_EQ(rests, std::vector<int>{11});

    // Far enough to pass the lower end: limited to the range.
    rests.clear();
    place(20);
    dial.drag(DialInput::DragBegan{}, -13);
    // The projection would land near 20 - 38.4 = -18.4, so the lower end becomes the target.
    dial.drag(DialInput::DragEnded{0, 1000}, -13);
    EXPECT_EQ(dial.settleTarget, 0);
}

TEST_F(DialMotionTest, SettleSpringStepsEvery8msAndReportsTheFinalDetentWithItsTarget) {
    place(10);
    dial.settle(13, 0);
    EXPECT_EQ(dial.value(), 10);
    scheduler.advance(0.007);
    EXPECT_EQ(dial.value(), 10);
    scheduler.advance(0.001);
    // One semi-implicit Euler step of dt = 8 ms from x = -3, v = 0.
    const double v = 246.74011002723395 * 3 * 0.008;
    EXPECT_NEAR(dial.value(), 10 + v * 0.008, 1e-9);
    runSettle();
    EXPECT_EQ(dial.value(), 13);
    EXPECT_EQ(rests, std::vector<int>{13});
    ASSERT_FALSE(detents.empty());
    EXPECT_EQ(detents.back(), 13);
    // The last detent is reported while the target is still set; the target is cleared by the time
    // the settle is over.
    EXPECT_EQ(settleTargets.back(), 13);
    EXPECT_FALSE(dial.settleTarget);
    // The spring with damping ratio 0.86 overshoots a little and comes back.
    EXPECT_LE(detents.size(), 4u);
}

TEST_F(DialMotionTest, ReduceMotionJumpsAndDetachStopsTheRest) {
    dial.reduceMotion = true;
    place(4);
    dial.settle(6, 0);
    // With reduced motion the whole settle happens inside the call, before any time passes. The
    // jump from 4 to 6 reports 6 and skips 5.
    EXPECT_EQ(dial.value(), 6);
    EXPECT_EQ(detents, std::vector<int>{6});
    EXPECT_EQ(settleTargets.back(), 6);
    EXPECT_EQ(rests, std::vector<int>{6});

    dial.reduceMotion = false;
    dial.settle(9, 0);
    scheduler.advance(0.05);
    dial.detach();
    runSettle();
    // runSettle returns at once if the dial no longer settles, so this extra time gives a leftover
    // step the chance to show itself.
    scheduler.advance(2);
    EXPECT_EQ(rests, std::vector<int>{6});
    EXPECT_FALSE(dial.isSettling());
}

TEST_F(DialMotionTest, PlacedDialReportsOnlyNewDetents) {
    place(9);
    dial.scroll(0.4, Phase::began);
    EXPECT_TRUE(detents.empty());
    // 9.4 still rounds to stop 9, where the dial was placed; 9.6 rounds to 10.
    dial.scroll(0.2, Phase::changed);
    EXPECT_EQ(detents, std::vector<int>{10});
}
