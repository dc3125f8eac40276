/*
 * Checks the values a keyframe track gives for a time in seconds, then a player that runs such
 * tracks on a clock. Segments are appended in order, each starting where the one before it ended,
 * so a test finds a keyframe's time by adding up the durations. Most tests ask the track directly
 * for a time; the last one advances a manual scheduler, so no real time passes.
 */
#include "support/ManualScheduler.h"
#include "ui/KeyframeTrack.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Keyframes, LinearHoldsAndCubicsPassThroughTheirKeyframes) {
    KeyframeTrack<double> opacity(0);
    opacity.hold(0.26).linear(1, 0.12).cubic(0, 0.56);
    EXPECT_DOUBLE_EQ(opacity.duration(), 0.94);
    struct Case {
        double t, expected, tolerance;
    };
    // Zero tolerance demands the exact value during the hold and past the end. The linear run
    // spans 0.26 to 0.38, so 0.32 is its midpoint: 0.06 / 0.12 = 0.5.
    const Case cases[] = {
        {0.2, 0, 0}, {0.32, 0.5, 1e-9}, {0.38, 1, 1e-9}, {0.94, 0, 1e-9}, {2, 0, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(opacity.value(c.t), c.expected, c.tolerance) << "at " << c.t;
    const double mid = opacity.value(0.66);
    EXPECT_GT(mid, 0.2);
    EXPECT_LT(mid, 0.8);
    EXPECT_FALSE(opacity.isComplete(0.9));
    EXPECT_TRUE(opacity.isComplete(0.94));
}

TEST(Keyframes, CubicsAreSmoothThroughInteriorKeyframesAndFlatAtTheEnds) {
    KeyframeTrack<double> angle(0);
    angle.cubic(200, 0.32).cubic(260, 0.22);
    const double e = 1e-5;
    // The step e is smaller than the 1e-4 offset from the keyframe used below, so both samples of
    // a slope there lie in the same segment.
    auto slope = [&](double t) { return (angle.value(t + e) - angle.value(t - e)) / (2 * e); };
    EXPECT_NEAR(slope(0.32 - 1e-4), slope(0.32 + 1e-4), 2); // ~ (260 - 0) / 0.54 each side
    EXPECT_NEAR(slope(0.32 + 1e-3), 260 / 0.54, 10);
    EXPECT_NEAR((angle.value(e) - angle.value(0)) / e, 0, 1); // starts from rest
    EXPECT_NEAR(angle.value(0.54), 260, 1e-9);
}

TEST(Keyframes, SpringKeyframesCarryTheirMotionOn) {
    // A nudge to -14 within 0.12 s and back, each on its own spring.
    KeyframeTrack<double> bump(0);
    bump.spring(-14, 0.12, Spring::withDuration(0.5, 0.15))
        .spring(0, 0.4, Spring::withDuration(0.5, 0.3));
    const double atSwitch = bump.value(0.12);
    EXPECT_LT(atSwitch, -3);
    EXPECT_GT(atSwitch, -14); // the first spring has not arrived when the second takes over
    EXPECT_NEAR(bump.value(0.12 + 1e-6), atSwitch, 1e-3);
    EXPECT_NEAR(bump.value(0.12 - 1e-6), atSwitch, 1e-3);
    EXPECT_FALSE(bump.isComplete(0.52)); // the last spring settles beyond the track
    EXPECT_TRUE(bump.isComplete(3));
    EXPECT_NEAR(bump.value(3), 0, 1e-3);

    // A spring after a straight run and a hold starts with the velocity they leave: still
    // after the hold, moving after the run.
    for (const bool held : {false, true}) {
        // The run ends on the spring's own target, 10, so only velocity carried into the spring
        // can move the value away from it.
        KeyframeTrack<double> run(0);
        run.linear(10, 1);
        if (held) run.hold(0.5);
        run.spring(10, 1, Spring::withDuration(0.5, 0.3));
        const double start = held ? 1.5 : 1;
        const auto later = run.sample(start + 0.1);
        EXPECT_FALSE(later.complete);
        if (held) {
            EXPECT_NEAR(later.value, 10, 1e-9);
        } else {
            EXPECT_GT(later.value, 10.1) << "the run's velocity carries past its end";
        }
    }
}

TEST(Keyframes, RepeatingTracksLoopWithoutAJump) {
    KeyframeTrack<double> bounce(0.3);
    // Six equal segments make a period of 1.3, and the last value equals the initial 0.3;
    // otherwise the value would jump at each wrap.
    for (double v : {0.9, 0.45, 1.0, 0.35, 0.7, 0.3})
        bounce.cubic(v, 1.3 / 6);
    bounce.repeating();
    EXPECT_NEAR(bounce.value(0.5), bounce.value(0.5 + 1.3 * 3), 1e-9);
    EXPECT_NEAR(bounce.value(1.3 - 1e-4), bounce.value(1e-4), 2e-3);
    EXPECT_FALSE(bounce.isComplete(100));
}

TEST(Keyframes, PlayerRunsOnTheClockAndIdlesWhenDone) {
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler);
    KeyframePlayer<double> player(0, clock);
    KeyframeTrack<double> track(0);
    track.linear(10, 1);
    player.play(track, 0.5); // started half-way in
    EXPECT_EQ(player.value(), 5);
    scheduler.advance(0.25);
    // 0.5 + 0.25 = 0.75 of the way to 10; at 10 per second the tolerance allows 0.02 s of lag.
    EXPECT_NEAR(player.value(), 7.5, 0.2);
    scheduler.advance(1);
    EXPECT_EQ(player.value(), 10);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(clock.isRunning());

    player.play(KeyframeTrack<double>(0).linear(1, 1).linear(0, 1).repeating());
    scheduler.advance(10);
    EXPECT_TRUE(player.isPlaying());
    // A repeating track never completes, so it takes a stop for the clock to go idle.
    player.stop();
    scheduler.advance(1);
    EXPECT_FALSE(clock.isRunning());
}
