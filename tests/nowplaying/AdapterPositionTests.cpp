// The adapter program's rules for what players report of their rate and position, and
// the bound on times that it shares with the app.
#include "nowplaying-adapter/PlayerPayload.h"
#include "nowplaying/NowPlayingController.h"
#include "nowplaying/PlayerTimes.h"
#include "player/ProgressScrubber.h"
#include "support/ManualScheduler.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using namespace velmora::adapter;

namespace {
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();
constexpr double infinity = std::numeric_limits<double>::infinity();
// Below 2^53 every whole number has an exact double, so a time inside the limit passes through a
// JSON number unchanged. The cases below test the values on both sides of this edge.
constexpr qint64 limit = playerTimeLimitMicros; // 2^53
} // namespace

TEST(AdapterPositionTest, AbsurdRatesAndPositionsCountAsAbsent) {
    const auto number = BusValue::ofFloating;
    // A rate has to be a finite number above 0. The whole number 2 is taken as 2.0, while text is
    // refused, and so are 0 and -1.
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

    // Unlike a rate, a position may be negative: the accepted range is open at both ends, from
    // -(2^53 - 1) to 2^53 - 1, whichever numeric type carried it. Just below 2^53 doubles lie 1
    // apart, so 2^53 - 0.25 is already 2^53 when it reaches the check.
    const std::vector<std::pair<BusValue, std::optional<qint64>>> positions{
        {BusValue::ofSigned(42'000'000), 42'000'000},
        {BusValue::ofSigned(-5), -5},
        {BusValue::ofSigned(limit - 1), limit - 1},
        {BusValue::ofSigned(-(limit - 1)), -(limit - 1)},
        {BusValue::ofSigned(limit), std::nullopt},
        {BusValue::ofSigned(-limit), std::nullopt},
        {BusValue::ofUnsigned(limit), std::nullopt},
        {number(double(limit)), std::nullopt},
        {number(double(limit) - 0.25), std::nullopt}, // rounds to 2^53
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

    // The setters apply the same checks. After a refused rate a fresh state has the normal speed
    // of 1.0, and after a refused position it has none, so there is nothing to run on from at a
    // later time.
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
    // One second has passed since the position was taken, at double speed: 10 s + 2 x 1 s = 12 s.
    EXPECT_EQ(state.currentPositionMicros(2'000'000), 12'000'000);

    // Extremes that never pass the checks above still cannot overflow the arithmetic.
    state.positionMicros = int64Max - 5;
    // The fields are written directly here, past the checks in setRate and setPosition. The sum
    // ends at the largest accepted position instead of wrapping.
    state.rate = largestRate;
    EXPECT_EQ(state.currentPositionMicros(int64Max), limit - 1);
    state.positionMicros = int64Min;
    state.positionEpochMicros = int64Max;
    // Now minus epoch is itself too large for 64 bits here, so the elapsed time must not be a
    // plain qint64 subtraction.
    EXPECT_EQ(state.currentPositionMicros(int64Min), -(limit - 1));

    state.playbackStatus = "Paused";
    // Without playback the stored position comes back as it is, neither advanced nor brought into
    // the limit.
    EXPECT_EQ(state.currentPositionMicros(int64Max), int64Min);
}

TEST(AdapterPositionTest, RelativeSeekOffsetsSaturate) {
    // A result outside 64 bits stops at the nearer end. The last case misses by just one: -2 -
    // (2^63 - 1) is -2^63 - 1, one below int64Min.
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

// A track's length from the bus to the player's time labels: the adapter reports it only
// below 2^53 microseconds and above 0, and the app takes a length only below 2^53 as well,
// whoever reports it; anything else shows no time to count down (0:00, -0:00).
TEST(AdapterPositionTest, ALengthIsKnownOnlyBelowTwoToTheFiftyThreeOnEitherSide) {
    struct Case {
        BusValue length;
        std::optional<double> reported; // "durationMicros" in the adapter's payload
        const char* labels;             // with the player paused at 1 s
    };
    // The labels are elapsed and remaining time: 215 s less the 1 s played leaves 214 s, or 3:34.
    // The largest length leaves 9007199253.74 s, which is 150119987 minutes and 33.74 s, shown as
    // 34.
    const std::vector<Case> cases{
        {BusValue::ofSigned(215'000'000), 215e6, "0:01 -3:34"},
        {BusValue::ofUnsigned(215'000'000), 215e6, "0:01 -3:34"},
        {BusValue::ofFloating(215e6), 215e6, "0:01 -3:34"},
        {BusValue::ofSigned(limit - 1), double(limit - 1), "0:01 -150119987:34"},
        {BusValue::ofSigned(limit), std::nullopt, "0:00 -0:00"},
        {BusValue::ofFloating(double(limit)), std::nullopt, "0:00 -0:00"},
        {BusValue::ofSigned(limit + 1), std::nullopt, "0:00 -0:00"},
        {BusValue::ofSigned(int64Max), std::nullopt, "0:00 -0:00"},
        {BusValue::ofUnsigned(std::numeric_limits<std::uint64_t>::max()), std::nullopt,
         "0:00 -0:00"},
        {BusValue::ofFloating(9.2e18), std::nullopt, "0:00 -0:00"},
        {BusValue::ofFloating(infinity), std::nullopt, "0:00 -0:00"},
        {BusValue::ofSigned(0), std::nullopt, "0:00 -0:00"},
        {BusValue::ofSigned(-5), std::nullopt, "0:00 -0:00"},
        {BusValue::ofSigned(-limit), std::nullopt, "0:00 -0:00"},
        {BusValue(), std::nullopt, "0:00 -0:00"},
    };
    test::ManualClock clock;
    // Takes a payload through the app's own steps, from record to scrubber values to text. A
    // payload that gives no record yields a text no case expects, so the comparison fails visibly.
    const auto labels = [&](const NowPlayingPayload& payload) {
        const std::optional<NowPlayingInfo> info = NowPlayingController::makeInfo(payload, clock);
        if (!info) return QStringLiteral("(no record)");
        const auto v = ProgressScrubber::values(*info, clock.now(), std::nullopt);
        return ProgressScrubber::format(v.shown) + QStringLiteral(" -") +
               ProgressScrubber::format(v.remaining);
    };
    for (const auto& [length, reported, shown] : cases) {
        PlayerState state;
        state.playbackStatus = "Paused";
        state.metadata.title = BusValue::ofText("Song");
        state.metadata.length = length;
        state.setPosition(BusValue::ofSigned(1'000'000), 0);
        const Payload payload = nowPlayingPayload(state, false);
        // Stays empty when the payload has no such field, which is how an unknown length is
        // reported.
        std::optional<double> duration;
        for (const PayloadField& field : payload)
            if (field.key == "durationMicros") duration = std::get<double>(field.value);
        EXPECT_EQ(duration, reported) << textOf(length);

        // The line the app reads from the adapter.
        const QByteArray line = QByteArray::fromStdString(compactJson(payload));
        EXPECT_EQ(labels(QJsonDocument::fromJson(line).object()), shown) << line.toStdString();

        // The same length from a source that does not bound it: the app's own bound holds.
        const std::optional<double> number = numberOf(length);
        if (!number) continue;
        // The length is put in after parsing, so the adapter's check has no part in it. As a
        // double, 2^53 + 1 becomes 2^53, which the app still has to refuse.
        NowPlayingPayload unbounded = QJsonDocument::fromJson(line).object();
        unbounded[QStringLiteral("durationMicros")] = *number;
        EXPECT_EQ(labels(unbounded), shown) << "unbounded " << textOf(length);
    }
}
