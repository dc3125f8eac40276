/*
 * Pins how an event is classified against a given moment and how that class is worded for a US
 * English calendar in New York time. Each case builds an EventTiming from an event and a fixed
 * "now", then checks both the value and its label. A second test covers the duration text on its
 * own.
 */
#include "CalendarFixtures.h"
#include "calendar/EventTiming.h"

#include <gtest/gtest.h>

using namespace velmora;
using test::at;

namespace {

const LocalCalendar usCalendar = LocalCalendar::of(QLocale("en_US"), test::newYork);

} // namespace

TEST(EventTiming, ClassifiesAnEventAgainstTheMoment) {
    // 23:50 in New York is already 04:50 on the 15th in UTC, so passing now.toUTC() shows that
    // days are counted in the calendar's zone.
    const QDateTime now = at(test::newYork, 2026, 12, 14, 23, 50); // a Monday
    const auto check = [&](const char* name, const CalendarEvent& event,
                           const EventTiming::Value& expected, const QString& label) {
        const EventTiming timing(event, now.toUTC(), usCalendar);
        EXPECT_EQ(timing.value, expected) << name;
        EXPECT_EQ(timing.label(usCalendar), label) << name;
    };
    // The offset is in milliseconds but the length is in seconds.
    const auto timed = [&](qint64 fromNowMs, qint64 length) {
        const QDateTime start = now.addMSecs(fromNowMs);
        return test::event("e", start, start.addSecs(length));
    };
    // Start is inclusive and end exclusive: an event ending at now is over.
    check("ended exactly now", timed(-3600'000, 3600), EventTiming::Over{}, "Ended");
    check("started exactly now", timed(0, 1500), EventTiming::Now{1500}, "Now · 25 min left");
    check("59.9 s ahead", timed(59'900, 600), EventTiming::StartingNow{}, "Starting now");
    check("60 s ahead", timed(60'000, 600), EventTiming::Later{60}, "In 1 min");
    check("all day, not ended",
          test::event("d", at(test::newYork, 2026, 12, 14), at(test::newYork, 2026, 12, 15), true),
          EventTiming::AllDay{}, "All day");
    check("all day, ended", test::event("d", at(test::newYork, 2026, 12, 13), now, true),
          EventTiming::Over{}, "Ended");
    // Only 40 minutes ahead, yet the date change wins over a countdown.
    check("half past midnight tomorrow",
          test::event("t", at(test::newYork, 2026, 12, 15, 0, 30),
                      at(test::newYork, 2026, 12, 15, 1)),
          EventTiming::Tomorrow{at(test::newYork, 2026, 12, 15, 0, 30)}, "Tomorrow · 12:30 AM");
    check("two days ahead",
          test::event("o", at(test::newYork, 2026, 12, 16, 9, 30),
                      at(test::newYork, 2026, 12, 16, 10)),
          EventTiming::On{at(test::newYork, 2026, 12, 16, 9, 30)}, "Wed · 9:30 AM");
}

TEST(EventTiming, SpansAreWholeMinutesRoundedUp) {
    // Rounding precedes the hour split, so 3541 s becomes 60 min and reads "1 hr"; zero and
    // negative spans give "1 min".
    const QList<std::pair<double, QString>> cases = {
        {1, "1 min"},
        {60, "1 min"},
        {61, "2 min"},
        {3540, "59 min"},
        {3541, "1 hr"},
        {3600, "1 hr"},
        {3660, "1 hr 1 min"},
        {7200, "2 hr"},
        {0, "1 min"},
        {-30, "1 min"},
        {2 * 3600 + 59 * 60 + 1, "3 hr"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(EventTiming::span(seconds), text) << seconds;
}
