#include "timer/TimerRuler.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(TimerRuler, TicksAroundThePointer) {
    // Value 0 on a 300-point scale: from the extra 0 stop to the 14-minute stop.
    auto ticks = TimerRuler::ticks({300, 63}, 0);
    ASSERT_EQ(ticks.size(), 15u);
    EXPECT_EQ(ticks.front().index, -1);
    EXPECT_EQ(ticks.front().x, 150 - 13);
    EXPECT_EQ(ticks.front().label, QStringLiteral("0"));
    EXPECT_TRUE(ticks.front().lit);
    EXPECT_EQ(ticks[1].x, 150);
    EXPECT_TRUE(ticks[1].lit);
    EXPECT_EQ(ticks.back().minutes, 14);
    EXPECT_EQ(ticks.back().x, 150 + 169);
    for (std::size_t i = 2; i < ticks.size(); ++i)
        EXPECT_FALSE(ticks[i].lit) << i;
    EXPECT_EQ(ticks[5].label, QStringLiteral("5"));
    EXPECT_EQ(ticks[10].label, QStringLiteral("10"));
    EXPECT_FALSE(ticks[6].label);

    struct Case {
        double value;
        int first, last; // indices drawn
        int litUpTo;     // highest lit index
    } cases[] = {
        {-1, -1, 12, -1},   // 0 minutes: only the 0 tick at the pointer is lit
        {57, 44, 57, 57},   // 12 hours: nothing to the right
        {9.5, -1, 23, 9},   // halfway between 10 and 11 minutes; centre 10
        {-0.5, -1, 12, -1}, // centre -1
    };
    for (const auto& c : cases) {
        ticks = TimerRuler::ticks({300, 63}, c.value);
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.front().index, c.first) << c.value;
        EXPECT_EQ(ticks.back().index, c.last) << c.value;
        for (const auto& t : ticks)
            EXPECT_EQ(t.lit, t.index <= c.litUpTo) << c.value << " " << t.index;
    }
    EXPECT_EQ(TimerRuler::ticks({300, 63}, 57).back().label, QStringLiteral("12h"));
    // A scale of no width still draws two stops each side; far below the scale, nothing.
    EXPECT_EQ(TimerRuler::ticks({0, 63}, 10).size(), 5u);
    EXPECT_TRUE(TimerRuler::ticks({300, 63}, -30).empty());
}

TEST(TimerRuler, FadesOverTheOuterFifthAndThePointerReachesPastItsFrame) {
    EXPECT_EQ(TimerRuler::fade(0, 300), 0);
    EXPECT_DOUBLE_EQ(TimerRuler::fade(30, 300), 0.5);
    EXPECT_EQ(TimerRuler::fade(150, 300), 1);
    EXPECT_DOUBLE_EQ(TimerRuler::fade(285, 300), 0.25);
    const QRectF bounds = TimerRuler::pointer(QRectF(0, 0, 13, 9)).boundingRect();
    EXPECT_NEAR(bounds.bottom(), 9 + 1.25, 0.05);
    EXPECT_NEAR(bounds.top(), -1.25, 0.05);
}
