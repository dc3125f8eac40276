// The adapter program's rules for what players report of their rate and position.
#include "nowplaying-adapter/PlayerPayload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora::adapter;

namespace {
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

TEST(AdapterPositionTest, AbsurdRatesAndPositionsCountAsAbsent) {
    const auto number = BusValue::ofFloating;
    const std::vector<std::pair<BusValue, std::optional<double>>> rates{
        {number(1.0), 1.0},
        {number(0.5), 0.5},
        {number(16.0), 16.0},
        {BusValue::ofSigned(2), 2.0},
        {number(0.0), std::nullopt},
        {number(-1.0), std::nullopt},
        {number(1e300), std::nullopt},
        {number(infinity), std::nullopt},
        {number(std::nan("")), std::nullopt},
        {BusValue::ofText("fast"), std::nullopt},
        {BusValue(), std::nullopt},
    };
    for (const auto& [value, expected] : rates)
        EXPECT_EQ(usableRate(value), expected) << textOf(value);

    const std::vector<std::pair<BusValue, std::optional<qint64>>> positions{
        {BusValue::ofSigned(42'000'000), 42'000'000},
        {BusValue::ofSigned(-5), -5},
        {BusValue::ofSigned(largestMicros), largestMicros},
        {BusValue::ofSigned(int64Max - 5), std::nullopt},
        {BusValue::ofSigned(int64Min), std::nullopt},
        {BusValue::ofUnsigned(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
        {BusValue::ofUnsigned(7), 7},
        {number(1.5e6), 1'500'000},
        {number(1e300), std::nullopt},
        {number(infinity), std::nullopt},
        {number(std::nan("")), std::nullopt},
        {BusValue::ofTextList({"1"}), std::nullopt},
        {BusValue(), std::nullopt},
    };
    for (const auto& [value, expected] : positions)
        EXPECT_EQ(usablePosition(value), expected) << textOf(value);

    PlayerState state;
    state.setRate(number(1e300));
    EXPECT_EQ(state.rate, 1.0);
    state.setPosition(BusValue::ofSigned(int64Max - 5), 1000);
    EXPECT_EQ(state.positionMicros, std::nullopt);
    EXPECT_EQ(state.currentPositionMicros(2000), std::nullopt);
}

TEST(AdapterPositionTest, PositionRunsOnWithoutOverflowing) {
    PlayerState state;
    state.playbackStatus = "Playing";
    state.rate = 2;
    state.positionMicros = 10'000'000;
    state.positionEpochMicros = 1'000'000;
    EXPECT_EQ(state.currentPositionMicros(2'000'000), 12'000'000);

    // Extremes that never pass the checks above still cannot overflow the arithmetic.
    state.positionMicros = int64Max - 5;
    state.rate = largestRate;
    EXPECT_EQ(state.currentPositionMicros(int64Max), largestMicros);
    state.positionMicros = int64Min;
    state.positionEpochMicros = int64Max;
    EXPECT_EQ(state.currentPositionMicros(int64Min), -largestMicros);

    state.playbackStatus = "Paused";
    EXPECT_EQ(state.currentPositionMicros(int64Max), int64Min);
}

TEST(AdapterPositionTest, RelativeSeekOffsetsSaturate) {
    const std::vector<std::tuple<qint64, qint64, qint64>> cases{
        {50, 20, 30},
        {20, 50, -30},
        {int64Max, -1, int64Max},
        {int64Max, int64Min, int64Max},
        {int64Min, 1, int64Min},
        {-2, int64Max, int64Min},
    };
    for (const auto& [a, b, difference] : cases)
        EXPECT_EQ(saturatingDifference(a, b), difference) << a << " - " << b;
}

// A length is reported only within the bound positions keep to: a player's "forever"
// (2^63-1) or any other length past it is no length, and neither is 0 or less.
TEST(AdapterPositionTest, LengthsPastAnyClockAreNotReported) {
    const std::vector<std::pair<BusValue, std::optional<double>>> lengths{
        {BusValue::ofSigned(215'000'000), 215e6},
        {BusValue::ofUnsigned(215'000'000), 215e6},
        {BusValue::ofFloating(215e6), 215e6},
        {BusValue::ofSigned(largestMicros), double(largestMicros)},
        {BusValue::ofSigned(largestMicros + 1), std::nullopt},
        {BusValue::ofSigned(int64Max), std::nullopt},
        {BusValue::ofUnsigned(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
        {BusValue::ofFloating(9.2e18), std::nullopt},
        {BusValue::ofFloating(infinity), std::nullopt},
        {BusValue::ofSigned(0), std::nullopt},
        {BusValue::ofSigned(-5), std::nullopt},
        {BusValue(), std::nullopt},
    };
    for (const auto& [length, expected] : lengths) {
        PlayerState state;
        state.playbackStatus = "Playing";
        state.metadata.title = BusValue::ofText("Song");
        state.metadata.length = length;
        std::optional<double> reported;
        for (const PayloadField& field : nowPlayingPayload(state, false))
            if (field.key == "durationMicros") reported = std::get<double>(field.value);
        EXPECT_EQ(reported, expected) << textOf(length);
    }
}
