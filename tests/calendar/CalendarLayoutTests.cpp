// The day and week arithmetic of the calendar page, on the store over a fake database.
#include "CalendarPageFixture.h"
#include "calendar/CalendarLayout.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Keeps the order of the events, so comparing the result with a list checks both which events were
// chosen and how they were sorted.
QStringList ids(const QList<CalendarEvent>& events) {
    QStringList list;
    for (const auto& e : events)
        list << e.id;
    return list;
}

// The parameter is a locale name. The zone stays Berlin, so each test runs with days that do not
// begin at midnight UTC.
class DayPlanTest : public testing::TestWithParam<const char*> {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees events that another
    // one stored.
    test::CalendarPage page{GetParam(), test::berlin};
};

} // namespace

// The clock stands at 10:15, inside "standup". The events are added out of order, so the expected
// lists also prove the sorting.
TEST_P(DayPlanTest, RunningMeetingLeadsAndTheAgendaHoldsTheRest) {
    CalendarController& calendar = page.start(2026, 4, 7, 10, 15);
    page.add("standup", page.wall(2026, 4, 7, 10), page.wall(2026, 4, 7, 11), false,
             test::zoomMeeting);
    page.add("lunch", page.wall(2026, 4, 7, 13), page.wall(2026, 4, 7, 14));
    // An all-day event runs from midnight to the next midnight with the end exclusive, so this one
    // covers April 7 alone.
    page.add("holiday", page.wall(2026, 4, 7), page.wall(2026, 4, 8), true);
    // Over by 10:15, so it must be missing from the agenda but still be drawn on the ribbon.
    page.add("early", page.wall(2026, 4, 7, 8), page.wall(2026, 4, 7, 9));
    page.add("review", page.wall(2026, 4, 8, 9), page.wall(2026, 4, 8, 9, 30));

    DayPlan plan = planDay(calendar, page.now());
    // An assertion that stops the test, because the lines below dereference the focus.
    ASSERT_TRUE(plan.focus);
    EXPECT_EQ(plan.focus->id, "standup");
    EXPECT_TRUE(plan.focusIsToday);
    // The focused "standup" is not repeated here, and the all-day event comes before the timed
    // one.
    EXPECT_EQ(ids(plan.agendaToday), (QStringList{"holiday", "lunch"}));
    EXPECT_EQ(ids(plan.agendaTomorrow), (QStringList{"review"}));
    // The ribbon takes timed events only, so "holiday" is absent, while the focused event stays
    // in.
    EXPECT_EQ(ids(plan.ribbon), (QStringList{"early", "standup", "lunch"})) << "ended ones too";
    // 15 of the meeting's 60 minutes have passed at 10:15, which gives 0.25.
    EXPECT_DOUBLE_EQ(progressFraction(*plan.focus, page.now()), 0.25);

    // At 11:00 the meeting has ended and the next one takes the card.
    plan = planDay(calendar, page.wall(2026, 4, 7, 11));
    // An end is exclusive: at exactly 11:00 "standup" no longer runs. "lunch" moves from the
    // agenda to the focus, so the agenda below loses it. The time is passed to planDay() while the
    // page's clock stays at 10:15.
    EXPECT_EQ(plan.focus->id, "lunch");
    EXPECT_EQ(ids(plan.agendaToday), (QStringList{"holiday"}));
}

// Takes the candidates away step by step: first a timed event tomorrow, then only all-day events,
// then nothing.
TEST_P(DayPlanTest, FocusFallsBackToTomorrowThenToAllDayEvents) {
    CalendarController& calendar = page.start(2026, 4, 7, 18);
    page.add("holiday", page.wall(2026, 4, 7), page.wall(2026, 4, 8), true);
    page.add("trip", page.wall(2026, 4, 6), page.wall(2026, 4, 9), true);
    page.add("review", page.wall(2026, 4, 8, 9), page.wall(2026, 4, 8, 10));

    DayPlan plan = planDay(calendar, page.now());
    EXPECT_EQ(plan.focus->id, "review") << "a timed event tomorrow beats today's all-day ones";
    EXPECT_FALSE(plan.focusIsToday);
    // "trip" began on April 6 and so sorts before "holiday", although it was added after it.
    EXPECT_EQ(ids(plan.agendaToday), (QStringList{"trip", "holiday"}));
    // "review" is the focus and is left out here. "holiday" ends at the midnight that opens April
    // 8, so it does not reach into tomorrow.
    EXPECT_EQ(ids(plan.agendaTomorrow), (QStringList{"trip"}));

    // Drops "review", the item added last. A direct change to the store's items needs an explicit
    // refresh before planDay() can see it, while add() refreshes by itself.
    page.store.items.removeLast();
    calendar.refresh(page.now());
    plan = planDay(calendar, page.now());
    EXPECT_EQ(plan.focus->id, "trip");
    EXPECT_TRUE(plan.focusIsToday);
    // "trip" is now the focus, so only the other all-day event is left for the agenda.
    EXPECT_EQ(ids(plan.agendaToday), (QStringList{"holiday"}));

    page.store.items.clear();
    calendar.refresh(page.now());
    plan = planDay(calendar, page.now());
    EXPECT_FALSE(plan.focus);
    EXPECT_TRUE(plan.agendaToday.isEmpty());
}

// The expected ids are the same in both locales, so choosing and sorting events must not depend on
// the language or the first day of the week.
INSTANTIATE_TEST_SUITE_P(Locales, DayPlanTest, testing::Values("en_US", "de_DE"));

// The share is held between 0 and 1: an hour before the start would give -1 and an hour after the
// end would give 2.
TEST(DayLayout, ProgressFraction) {
    const auto e = test::event("a", test::utc(2026, 4, 7, 10), test::utc(2026, 4, 7, 11));
    // Starts and ends at the same instant, so elapsed time over length would be zero divided by
    // zero.
    const auto empty = test::event("b", test::utc(2026, 4, 7, 10), test::utc(2026, 4, 7, 10));
    EXPECT_DOUBLE_EQ(progressFraction(e, test::utc(2026, 4, 7, 10, 15)), 0.25);
    EXPECT_DOUBLE_EQ(progressFraction(e, test::utc(2026, 4, 7, 10)), 0);
    EXPECT_DOUBLE_EQ(progressFraction(e, test::utc(2026, 4, 7, 9)), 0);
    EXPECT_DOUBLE_EQ(progressFraction(e, test::utc(2026, 4, 7, 12)), 1);
    EXPECT_DOUBLE_EQ(progressFraction(empty, test::utc(2026, 4, 7, 10)), 0) << "no division";
}

TEST(Agenda, FitsRowsIntoItsHeight) {
    QList<CalendarEvent> events;
    for (int i = 0; i < 6; ++i)
        events << test::event(QStringLiteral("e%1").arg(i), test::utc(2026, 4, 7, 10 + i),
                              test::utc(2026, 4, 7, 11 + i));
    // These are dated April 7 as well. An event counts as tomorrow's because of the list it is
    // passed in, not because of its date.
    const QList<CalendarEvent> tomorrow = events.mid(0, 4);
    // Turns the lines into one letter each, S for a section heading and E for an event, so that a
    // whole layout compares as a short text.
    const auto shape = [](const QList<AgendaLine>& lines) {
        QString s;
        for (const auto& line : lines)
            s += line.kind == AgendaLine::Kind::section ? 'S' : 'E';
        return s;
    };
    // Each entry pairs the number of events today with the expected lines. Four lines fit and a
    // heading uses up one of them, so two events today leave room for the heading and one event:
    // EESE. With three, the heading would take the last line with no event under it, so it is
    // dropped and the result is EEE. Five events today are cut to four.
    const std::pair<int, const char*> rows[] = {{0, "SEEE"}, {1, "ESEE"}, {2, "EESE"},
                                                {3, "EEE"},  {4, "EEEE"}, {5, "EEEE"}};
    for (const auto& [today, expected] : rows)
        EXPECT_EQ(shape(agendaFitting(events.mid(0, today), tomorrow, true)), expected) << today;
    // Without events tomorrow there is no heading, even though two lines are still free.
    EXPECT_EQ(shape(agendaFitting(events.mid(0, 2), {}, true)), "EE");
    // Index 2 is the S of EESE. In the next check today is empty, so the heading comes first, and
    // passing false changes its wording.
    EXPECT_EQ(agendaFitting(events.mid(0, 2), tomorrow, true)[2].title, "Tomorrow");
    EXPECT_EQ(agendaFitting({}, tomorrow, false)[0].title, "Also tomorrow");
    EXPECT_TRUE(agendaFitting({}, {}, true).isEmpty());

    // Two events with the same title keep their own identities.
    QList<CalendarEvent> twins = events.mid(0, 2);
    // Only the titles are made equal. The event ids remain "e0" and "e1", and the line ids must
    // differ because of them.
    twins[0].title = twins[1].title = QStringLiteral("Sync");
    const auto lines = agendaFitting(twins, {}, true);
    EXPECT_NE(lines[0].id(), lines[1].id());
}

TEST(Agenda, FreeLineAndTimeColumn) {
    const LocalCalendar us = LocalCalendar::of(QLocale("en_US"), QTimeZone::utc());
    const LocalCalendar de = LocalCalendar::of(QLocale("de_DE"), QTimeZone::utc());
    // Not const, because the same event is turned into an all-day one further down.
    auto focus = test::event("f", test::utc(2026, 4, 7, 13), test::utc(2026, 4, 7, 14, 30));
    // The free line reads the end of the focused event, 14:30, while agendaTime() reads its start,
    // 13:00. The locale changes the clock format but not the English words.
    EXPECT_EQ(agendaFreeLine(focus, true, us), "Free after 2:30 PM");
    EXPECT_EQ(agendaFreeLine(focus, true, de), "Free after 14:30");
    EXPECT_EQ(agendaFreeLine(focus, false, us), "Nothing else on") << "the card shows tomorrow";
    EXPECT_EQ(agendaTime(focus, us), "1:00 PM");
    focus.isAllDay = true;
    // An all-day event gives no time of day after which one would be free, so the text falls back
    // to the general one.
    EXPECT_EQ(agendaFreeLine(focus, true, us), "Nothing else on");
    EXPECT_EQ(agendaTime(focus, de), "All day");
}

// afterLeaving() takes the event hovered now and the event being left, and returns what stays
// hovered. Events are matched by id, so `rebuilt` counts as `a` despite its new title.
TEST(Hover, LeavingClearsOnlyTheSameEventEvenWhenRebuilt) {
    const auto a = test::event("a", test::utc(2026, 4, 7, 10), test::utc(2026, 4, 7, 11));
    const auto b = test::event("b", test::utc(2026, 4, 7, 12), test::utc(2026, 4, 7, 13));
    auto rebuilt = a;
    rebuilt.title = QStringLiteral("Renamed by a refresh");
    EXPECT_EQ(afterLeaving(a, a), std::nullopt);
    EXPECT_EQ(afterLeaving(rebuilt, a), std::nullopt) << "a refreshed record is the same event";
    // Clearing the hover on each exit would lose B here, because A's exit arrives after B was
    // entered.
    EXPECT_EQ(afterLeaving(b, a), b) << "B was entered before A's exit";
    EXPECT_EQ(afterLeaving(std::nullopt, a), std::nullopt);
    EXPECT_TRUE(isHovered(rebuilt, a));
    EXPECT_FALSE(isHovered(b, a));
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in the suite.
struct RibbonCase {
    const char* name;
    QList<std::pair<QDateTime, QDateTime>> events;
    QDateTime now;
    // Hours of the day, where 24 stands for the midnight that ends it.
    HourRange range;
    QList<int> labels;
};

class RibbonRange : public testing::TestWithParam<RibbonCase> {};

// The labels are computed from the range that ribbonHours() returned and not from the expected
// one, so a wrong range can fail both checks.
TEST_P(RibbonRange, HoursAndLabels) {
    const RibbonCase& c = GetParam();
    const LocalCalendar local = LocalCalendar::of(QLocale("en_US"), QTimeZone::utc());
    QList<CalendarEvent> events;
    // The events share one id, since only their times matter to the range.
    for (const auto& [start, end] : c.events)
        events << test::event("e", start, end);
    const HourRange range = ribbonHours(events, c.now, local);
    EXPECT_EQ(range.first, c.range.first);
    EXPECT_EQ(range.last, c.range.last);
    EXPECT_EQ(labelHours(range.first, range.last), c.labels);
}

using test::utc;
// Without events the range is 9 to 18, widened to hold the current hour: 6:40 moves the start to
// 6, and 22:10 moves the end to 23. An event ending at 19:00 needs hour 19, one ending at 19:01
// needs hour 20, and one running past midnight stops at 24. Labels are multiples of a step: 2 in
// the ranges up to 12 hours long, 3 in those of 14 hours or more. So 9 to 18 begins its labels at
// 10, while 9 to 23 begins at 9 and ends at 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, RibbonRange,
    testing::Values(
        RibbonCase{"Morning", {}, utc(2026, 4, 7, 10, 20), {9, 18}, {10, 12, 14, 16, 18}},
        RibbonCase{"LateEvening", {}, utc(2026, 4, 7, 22, 10), {9, 23}, {9, 12, 15, 18, 21}},
        RibbonCase{"EarlyMorning", {}, utc(2026, 4, 7, 6, 40), {6, 18}, {6, 8, 10, 12, 14, 16, 18}},
        RibbonCase{"EndsOnTheHour",
                   {{utc(2026, 4, 7, 17), utc(2026, 4, 7, 19)}},
                   utc(2026, 4, 7, 10),
                   {9, 19},
                   {10, 12, 14, 16, 18}},
        RibbonCase{"EndsAMinuteLater",
                   {{utc(2026, 4, 7, 17), utc(2026, 4, 7, 19, 1)}},
                   utc(2026, 4, 7, 10),
                   {9, 20},
                   {10, 12, 14, 16, 18, 20}},
        RibbonCase{"PastMidnight",
                   {{utc(2026, 4, 7, 7, 30), utc(2026, 4, 8, 1)}},
                   utc(2026, 4, 7, 10),
                   {7, 24},
                   {9, 12, 15, 18, 21, 24}},
        RibbonCase{"BeganYesterday",
                   {{utc(2026, 4, 6, 22), utc(2026, 4, 7, 8)}},
                   utc(2026, 4, 7, 10),
                   {9, 24},
                   {9, 12, 15, 18, 21, 24}},
        RibbonCase{"WholeDay",
                   {{utc(2026, 4, 7, 0), utc(2026, 4, 8, 0)}},
                   utc(2026, 4, 7, 10),
                   {0, 24},
                   {0, 3, 6, 9, 12, 15, 18, 21, 24}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ribbon, PositionsFollowTheWallClock) {
    // With the 11 hours from 7 to 18, one hour is 90 wide, so 7:30 lies at 45 and 8:15 at 112.5.
    const double w = 990;
    const LocalCalendar utcCalendar = LocalCalendar::of(QLocale("en_US"), QTimeZone::utc());
    // Only the day of `now` matters for these positions. It tells 22:00 yesterday, which is held
    // at 0, from a late hour today, which would be held at the right edge.
    const QDateTime now = utc(2026, 4, 7, 10);
    const HourRange range{7, 18};
    EXPECT_DOUBLE_EQ(ribbonX(utc(2026, 4, 7, 7, 30), range, now, w, utcCalendar), 0.5 / 11 * w);
    EXPECT_DOUBLE_EQ(ribbonX(utc(2026, 4, 7, 8, 15), range, now, w, utcCalendar), 1.25 / 11 * w);
    EXPECT_DOUBLE_EQ(ribbonX(utc(2026, 4, 7, 6), range, now, w, utcCalendar), 0) << "before";
    EXPECT_DOUBLE_EQ(ribbonX(utc(2026, 4, 6, 22), range, now, w, utcCalendar), 0) << "yesterday";
    EXPECT_DOUBLE_EQ(ribbonX(utc(2026, 4, 8, 1), range, now, w, utcCalendar), w) << "tomorrow";

    // On both clock-change days a 17:00 to 18:00 event sits where the 17 and 18 labels are.
    const LocalCalendar local = LocalCalendar::of(QLocale("de_DE"), test::berlin);
    // Berlin skips an hour on the March day and repeats one on the October day. From midnight to
    // 17:00, 16 or 18 hours pass, so a position taken from elapsed time would be off by a whole
    // hour.
    for (const QDate day : {QDate(2026, 3, 29), QDate(2026, 10, 25)}) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        const QDateTime at10 = QDateTime(day, QTime(10, 0), test::berlin);
        // Nine hours over a width of 900 make 100 an hour, so 17:00 belongs at (17 - 9) * 100 =
        // 800 and 18:00 at the right edge.
        const HourRange nine{9, 18};
        const QDateTime start = QDateTime(day, QTime(17, 0), test::berlin);
        const QDateTime end = QDateTime(day, QTime(18, 0), test::berlin);
        // On the October day 19 hours have passed by 18:00. A range counted in elapsed time would
        // reach to 19 instead of 18.
        EXPECT_EQ(ribbonHours({test::event("e", start, end)}, at10, local), nine);
        EXPECT_NEAR(ribbonX(start, nine, at10, 900, local), 800, 1e-9);
        EXPECT_NEAR(ribbonX(end, nine, at10, 900, local), 900, 1e-9);
        // The hour labels get their instants from hourOfDay(), which must land on the same spot as
        // an event that starts at that hour.
        EXPECT_NEAR(ribbonX(hourOfDay(at10, 17, local), nine, at10, 900, local), 800, 1e-9);
        EXPECT_NEAR(ribbonX(at10, nine, at10, 900, local), 100, 1e-9);
    }
}

class WeekTest : public testing::Test {
protected:
    test::CalendarPage page{"de_DE", test::berlin}; // weeks from Monday
    // Reads the controller, which exists only after page.start(), so a test must call that before
    // days() or place().
    QList<QDateTime> days() { return page.controller->week(); }
    QList<AllDayPlacement> place(const QList<CalendarEvent>& events) {
        return allDayPlacements(events, days(), page.local);
    }
    // The end day is not covered: from 6 to 7 is Monday alone.
    CalendarEvent allDay(const char* id, int fromDay, int toDay) { // April days, end exclusive
        return test::event(id, page.wall(2026, 4, fromDay), page.wall(2026, 4, toDay), true);
    }
};

TEST_F(WeekTest, AllDayBarsTakeTheFirstRowThatIsFree) {
    page.start(2026, 4, 7, 10); // Tuesday; the week runs from Monday April 6 to Sunday 12
    // Keeps the id, the first and last day column and the row. Column 0 is Monday, so "trip" in
    // the first check is cut to begin at 0 although it started on the Saturday before.
    const auto fields = [](const QList<AllDayPlacement>& placements) {
        QList<std::tuple<QString, int, int, int>> out;
        for (const auto& p : placements)
            out << std::tuple{p.event.id, p.first, p.last, p.row};
        return out;
    };
    using Row = std::tuple<QString, int, int, int>;
    // From the Saturday before to Tuesday; ending at Wednesday's midnight leaves Wednesday.
    EXPECT_EQ(fields(place({allDay("trip", 4, 8)})), (QList<Row>{{"trip", 0, 1, 0}}));
    // Monday's bar ends in column 0, before Tuesday's begins in column 1, so both fit into row 0.
    EXPECT_EQ(fields(place({allDay("mon", 6, 7), allDay("tue", 7, 8)})),
              (QList<Row>{{"mon", 0, 0, 0}, {"tue", 1, 1, 0}}));
    EXPECT_EQ(fields(place({allDay("wed", 8, 9), allDay("span", 6, 9)})),
              (QList<Row>{{"span", 0, 2, 0}, {"wed", 2, 2, 1}}))
        << "sorted by start; row 0 ends at Wednesday, which is not before Wednesday";
    // April 9 is the Thursday, column 3. Three bars on one day would need three rows, but there
    // are only two.
    const QList<CalendarEvent> three = {allDay("a", 9, 10), allDay("b", 9, 10), allDay("c", 9, 10)};
    EXPECT_EQ(fields(place(three)), (QList<Row>{{"a", 3, 3, 0}, {"b", 3, 3, 1}}))
        << "equal starts keep their order; the third is not shown";
    // The count has the same limit of two rows as the placements, and it never falls below one,
    // even without all-day events.
    EXPECT_EQ(allDayRowCount(three, days(), page.local), 2);
    EXPECT_EQ(allDayRowCount({}, days(), page.local), 1);
    EXPECT_TRUE(place({allDay("before", 1, 6)}).isEmpty()) << "ends as the week begins";
}

// "trip" covers three days of the week, so collecting the events day by day would list it three
// times. The timed "meeting" must not appear at all.
TEST_F(WeekTest, AllDayEventsAreSelectedOncePerWeek) {
    CalendarController& calendar = page.start(2026, 4, 7, 10);
    page.add("trip", page.wall(2026, 4, 6), page.wall(2026, 4, 9), true);
    page.add("meeting", page.wall(2026, 4, 7, 9), page.wall(2026, 4, 7, 10));
    page.add("fri", page.wall(2026, 4, 10), page.wall(2026, 4, 11), true);
    EXPECT_EQ(ids(weekAllDayEvents(calendar)), (QStringList{"trip", "fri"}));
}

// One set of stored events is measured twice, so each case holds two expected heights.
struct HeightCase {
    const char* name;
    // The number of all-day events put on one day, which can exceed the rows that are shown.
    int allDayRows;
    int busiestDay;
    double elsewhere; // a week without today
    double holdingToday;
};

// WeekTest is a plain fixture without a parameter, so the parameter interface is added here, as
// TEST_P requires.
class WeekHeight : public WeekTest, public testing::WithParamInterface<HeightCase> {};

TEST_P(WeekHeight, FollowsRowsCardsAndToday) {
    const HeightCase& c = GetParam();
    CalendarController& calendar = page.start(2026, 4, 7, 10);
    // These all fall on April 9, one per hour from 8:00, which makes that day the busiest.
    for (int i = 0; i < c.busiestDay; ++i)
        page.add(QStringLiteral("t%1").arg(i), page.wall(2026, 4, 9, 8 + i),
                 page.wall(2026, 4, 9, 9 + i));
    // All on April 8, so they overlap and have to stack instead of sharing one row.
    for (int i = 0; i < c.allDayRows; ++i)
        page.add(QStringLiteral("a%1").arg(i), page.wall(2026, 4, 8), page.wall(2026, 4, 9), true);
    // April 20 lies outside the week that begins on April 6, so the same events are measured as a
    // week without today.
    EXPECT_EQ(weekHeight(calendar, page.wall(2026, 4, 20, 10)), c.elsewhere);
    EXPECT_EQ(weekHeight(calendar, page.now()), c.holdingToday);
}

// Up to two timed events fit the base height of 104. Each further one adds 38, and growth stops at
// five: 104 + 3 * 38 = 218, which is also what seven get. One all-day event adds 21, as in 142 +
// 21 = 163. Three all-day events count as two rows and add 38, so 218 + 38 = 256. A week holding
// today is 16 higher in every case.
INSTANTIATE_TEST_SUITE_P(Rule, WeekHeight,
                         testing::Values(HeightCase{"Empty", 0, 0, 104, 120},
                                         HeightCase{"TwoADay", 0, 2, 104, 120},
                                         HeightCase{"Three", 0, 3, 142, 158},
                                         HeightCase{"Seven", 0, 7, 218, 234},
                                         HeightCase{"OneRowThree", 1, 3, 163, 179},
                                         HeightCase{"TwoRowsFive", 3, 5, 256, 272}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WeekColumn, CapacityOverflowNowLineAndFree) {
    const LocalCalendar local = LocalCalendar::of(QLocale("en_US"), QTimeZone::utc());
    // Builds one event per pair of hours on the given April day. The id comes from the hours, such
    // as "8-9".
    const auto hours = [](int day, QList<std::pair<int, int>> spans) {
        QList<CalendarEvent> events;
        for (const auto& [from, to] : spans)
            events << test::event(QStringLiteral("%1-%2").arg(from).arg(to),
                                  utc(2026, 4, day, from), utc(2026, 4, day, to));
        return events;
    };
    // Half past ten, inside the 10 to 11 event and after the ones that end by 10.
    const QDateTime now = utc(2026, 4, 7, 10, 30);
    const QDateTime today = utc(2026, 4, 7), tomorrow = utc(2026, 4, 8),
                    yesterday = utc(2026, 4, 6);
    struct Row {
        const char* name;
        QList<CalendarEvent> events;
        QDateTime day;
        double height;
        // In order: whether the day is today, the cards shown, the events hidden, the index of the
        // card the now line goes before, and whether the day is marked free.
        DayColumnPlan plan;
    };
    const QList<CalendarEvent> five = hours(8, {{8, 9}, {9, 10}, {10, 11}, {11, 12}, {12, 13}});
    // A height of 110 holds three entries. Five events do not fit, so the overflow text takes one
    // entry, leaving two cards and three hidden. At 20 the only entry goes to the overflow text.
    // The now line goes before the first event that has not ended: index 1 between cards, 2 after
    // both cards. At 88 one card is shown, and the line would belong behind hidden events, so it
    // is left out. Without events only a future day is free; today gets the line at 0.
    const Row rows[] = {
        {"ThreeFitFiveHide3", five, tomorrow, 110, {false, 2, 3, std::nullopt, false}},
        {"CapacityOneShowsOnlyOverflow",
         five.mid(0, 2),
         tomorrow,
         20,
         {false, 0, 2, std::nullopt, false}},
        {"NowBetweenCards",
         hours(7, {{9, 10}, {10, 11}, {11, 12}}),
         today,
         126,
         {true, 3, 0, 1, false}},
        {"NowAfterTheLastCard", hours(7, {{8, 9}, {9, 10}}), today, 126, {true, 2, 0, 2, false}},
        {"NowAmongHiddenIsNotDrawn",
         hours(7, {{6, 7}, {7, 8}, {8, 9}, {9, 10}}),
         today,
         88,
         {true, 1, 3, std::nullopt, false}},
        {"TodayWithoutEvents", {}, today, 126, {true, 0, 0, 0, false}},
        {"FutureDayIsFree", {}, tomorrow, 126, {false, 0, 0, std::nullopt, true}},
        {"PastDayIsEmpty", {}, yesterday, 126, {false, 0, 0, std::nullopt, false}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(dayColumnPlan(row.events, row.day, now, row.height, local), row.plan) << row.name;
    // An event running at 10:30 shows "Now" in place of its start time, and a later one shows its
    // start.
    EXPECT_EQ(weekCardTime(hours(7, {{10, 11}})[0], now, local), "Now");
    EXPECT_EQ(weekCardTime(hours(7, {{11, 12}})[0], now, local), "11:00 AM");
}
