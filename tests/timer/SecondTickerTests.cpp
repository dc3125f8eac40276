#include "timer/SecondTicker.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

using namespace velmora;
using test::ManualScheduler;

TEST(SecondTicker, BeatsOnlyWhileAReadIsObservedAndKeepsItsSeconds) {
    ManualScheduler scheduler;
    scheduler.advance(0.3);
    SecondTicker ticker(scheduler);
    EXPECT_FALSE(ticker.isRunning()) << "nothing has read it yet";

    int redraws = 0;
    ObservationToken reading;
    std::function<void()> observe = [&] {
        reading = withObservationTracking([&] { ticker.tick(); }, [&] { ++redraws; });
    };
    observe();
    scheduler.advance(0.99);
    EXPECT_EQ(redraws, 0);
    scheduler.advance(0.02); // one second after creation
    EXPECT_EQ(redraws, 1);
    observe();
    scheduler.advance(1.0);
    EXPECT_EQ(redraws, 2);

    // Nobody reads it again (a hidden readout): one more beat at most, then it stops.
    scheduler.advance(5.0);
    EXPECT_EQ(redraws, 2);
    EXPECT_FALSE(ticker.isRunning());
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // Read again 7.51 s after creation: the next beat is at 8 s, not at 8.51 s.
    scheduler.advance(0.5);
    observe();
    scheduler.advance(0.48);
    EXPECT_EQ(redraws, 2);
    scheduler.advance(0.02);
    EXPECT_EQ(redraws, 3);

    // A read that is not followed by another stops the beat one second later.
    observe();
    reading.cancel();
    scheduler.advance(3.0);
    EXPECT_EQ(redraws, 3);
    EXPECT_FALSE(ticker.isRunning());
}
