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
    const std::vector<std::pair<QVariant, std::optional<double>>> rates{
        {1.0, 1.0},
        {0.5, 0.5},
        {16.0, 16.0},
        {0.0, std::nullopt},
        {-1.0, std::nullopt},
        {1e300, std::nullopt},
        {infinity, std::nullopt},
        {std::nan(""), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& [value, expected] : rates)
        EXPECT_EQ(usableRate(value), expected) << value.toString().toStdString();

    const std::vector<std::pair<QVariant, std::optional<qint64>>> positions{
        {qlonglong(42'000'000), 42'000'000},
        {qlonglong(-5), -5},
        {qlonglong(largestMicros), largestMicros},
        {qlonglong(int64Max - 5), std::nullopt},
        {qlonglong(int64Min), std::nullopt},
        {qulonglong(std::numeric_limits<qulonglong>::max()), std::nullopt},
        {qulonglong(7), 7},
        {1.5e6, 1'500'000},
        {1e300, std::nullopt},
        {infinity, std::nullopt},
        {std::nan(""), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& [value, expected] : positions)
        EXPECT_EQ(usablePosition(value), expected) << value.toString().toStdString();

    PlayerState state;
    state.setRate(1e300);
    EXPECT_EQ(state.rate, 1.0);
    state.setPosition(qlonglong(int64Max - 5), 1000);
    EXPECT_EQ(state.positionMicros, std::nullopt);
    EXPECT_EQ(state.currentPositionMicros(2000), std::nullopt);
}

TEST(AdapterPositionTest, PositionRunsOnWithoutOverflowing) {
    PlayerState state;
    state.playbackStatus = QStringLiteral("Playing");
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

    state.playbackStatus = QStringLiteral("Paused");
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
