// Event texts, header texts, the colour mix and the calendar hand-off.
#include "CalendarFixtures.h"
#include "calendar/CalendarApp.h"
#include "calendar/CalendarFormat.h"
#include "calendar/CalendarLayout.h"
#include "calendar/EventTiming.h"
#include "calendar/MeetingStyle.h"
#include "fakes/FakeCalendarAppOpener.h"
#include "ui/ColorMix.h"

#include <gtest/gtest.h>

using namespace velmora;
using test::at;

namespace {

// A fixed zone keeps the expected texts the same whatever zone the machine is set to.
const QTimeZone utcZone = QTimeZone::utc();

LocalCalendar calendarOf(const char* locale) {
    return LocalCalendar::of(QLocale(QString::fromLatin1(locale)), utcZone);
}

// Replaces the title that test::event() copies from the id, because the expected texts begin with
// "Review".
CalendarEvent timed(const QDateTime& start, const QDateTime& end,
                    std::optional<QString> location = std::nullopt) {
    CalendarEvent e = test::event("id", start, end);
    e.title = QStringLiteral("Review");
    e.location = std::move(location);
    return e;
}

} // namespace

// Weight 0 must return the first colour and weight 1 the second. They are compared as 8-bit
// values, so small rounding in the conversion there and back does not count.
TEST(ColorMix, MovesThroughOklabAndKeepsTheEnds) {
    const QColor red = QColor::fromRgbF(1, 0.27f, 0.23f);
    EXPECT_EQ(mixOklab(Qt::white, red, 0).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(mixOklab(Qt::white, red, 1).rgb(), red.rgb());
    // A perceptual mix a third of the way from white to blue is already clearly blue,
    // more saturated than the sRGB mix (0.65, 0.65, 1).
    const QColor blue = mixOklab(Qt::white, QColor(0, 0, 255), 0.35);
    // Blue stays almost full while red falls below 0.65, which is what a plain sRGB mix at weight
    // 0.35 would leave.
    EXPECT_GT(blue.blueF(), 0.95);
    EXPECT_LT(blue.redF(), 0.64);
    // White is the reference point of OKLab: lightness 1 and no colour. The tolerance allows for
    // the rounded constants of the conversion.
    const Oklab lab = toOklab(QColor(Qt::white));
    EXPECT_NEAR(lab.L, 1, 1e-3);
    EXPECT_NEAR(lab.a, 0, 1e-3);
    // Halfway between black and white in OKLab lightness is a mid grey, brighter than
    // sRGB's 50 % (OKLab is perceptually even).
    EXPECT_NEAR(mixOklab(Qt::black, Qt::white, 0.5).redF(), 0.39, 0.02);
}

// Two texts are expected for one event. Only `detail` depends on `today`, because only that text
// names the event and may add a weekday.
struct TextCase {
    const char* name;
    const char* locale;
    CalendarEvent event;
    QDateTime today;
    const char* timeAndPlace;
    const char* detail;
};

class EventTexts : public testing::TestWithParam<TextCase> {};

TEST_P(EventTexts, TimeAndPlaceAndDetail) {
    const TextCase& c = GetParam();
    const LocalCalendar local = calendarOf(c.locale);
    // The expected texts hold an en dash and a middle dot, so they are decoded as UTF-8.
    EXPECT_EQ(CalendarApp::timeAndPlace(c.event, local), QString::fromUtf8(c.timeAndPlace));
    EXPECT_EQ(CalendarApp::detail(c.event, c.today, local), QString::fromUtf8(c.detail));
}

// April 7, 2026 is a Tuesday. The cases below use it as today, so an event on the 6th or the 9th
// falls on another day.
const QDateTime tuesday9 = test::utc(2026, 4, 7, 9);
const QDateTime tuesday10 = test::utc(2026, 4, 7, 10);

// Lies on April 8, the day after the cases' today, so it would show a weekday if all-day events
// had one.
CalendarEvent allDay(std::optional<QString> location) {
    CalendarEvent e = timed(test::utc(2026, 4, 8), test::utc(2026, 4, 9), std::move(location));
    e.isAllDay = true;
    return e;
}

// The weekday appears when the start lies on another day than today. An event from 22:00 today to
// 01:00 tomorrow shows none, while one from Monday to today shows "Mo.", though it ends today. The
// weekday follows the locale, but "All day" stays English. The place comes last and brings its own
// separator, so nothing trails when there is none.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventTexts,
    testing::Values(TextCase{"TimedSameDay", "en_US", timed(tuesday9, tuesday10), tuesday9,
                             "9:00 AM – 10:00 AM", "Review · 9:00 AM – 10:00 AM"},
                    TextCase{"WithPlace", "en_US", timed(tuesday9, tuesday10, "Room 4"), tuesday9,
                             "9:00 AM – 10:00 AM · Room 4", "Review · 9:00 AM – 10:00 AM · Room 4"},
                    TextCase{"OverMidnightShowsBareTimes", "de_DE",
                             timed(test::utc(2026, 4, 7, 22), test::utc(2026, 4, 8, 1)), tuesday9,
                             "22:00 – 01:00", "Review · 22:00 – 01:00"},
                    TextCase{"LaterDayHasWeekday", "en_US",
                             timed(test::utc(2026, 4, 9, 9), test::utc(2026, 4, 9, 10)), tuesday9,
                             "9:00 AM – 10:00 AM", "Review · Thu 9:00 AM – 10:00 AM"},
                    TextCase{"EarlierDayHasWeekdayInGerman", "de_DE",
                             timed(test::utc(2026, 4, 6, 9), test::utc(2026, 4, 7, 10)), tuesday9,
                             "09:00 – 10:00", "Review · Mo. 09:00 – 10:00"},
                    TextCase{"CLocaleHasNoSeconds", "C",
                             timed(test::utc(2026, 4, 7, 4, 20), test::utc(2026, 4, 7, 5, 20)),
                             tuesday9, "04:20 – 05:20", "Review · 04:20 – 05:20"},
                    TextCase{"AllDayOnAnotherDayHasNoWeekday", "en_US", allDay(std::nullopt),
                             tuesday9, "All day", "Review · All day"},
                    TextCase{"AllDayWithPlace", "en_US", allDay("Home"), tuesday9, "All day · Home",
                             "Review · All day · Home"}),
    [](const auto& info) { return std::string(info.param.name); });

// One opener is used throughout, so its counts add up from step to step and the order of the steps
// matters.
TEST(CalendarAppHandOff, ShowsTheEventWhereTheApplicationCanElseOpensItOrNothing) {
    test::FakeCalendarAppOpener opener;
    CalendarEvent event = timed(tuesday9, tuesday10);
    // The calendar stands before the slash, the event's own identifier after it, and the
    // occurrence behind the last #.
    event.id = QStringLiteral("work/meeting-1#20260407T090000Z");
    opener.showsEvents = true;
    CalendarApp::open(event, opener);
    // Stops the test when nothing was shown, because the next check reads element 0.
    ASSERT_EQ(opener.eventsShown.size(), 1u);
    EXPECT_EQ(opener.eventsShown[0],
              (CalendarEventLocation{"work", "meeting-1", QStringLiteral("20260407T090000Z")}));
    // Showing the event replaces the plain launch and does not come on top of it.
    EXPECT_EQ(opener.launches, 0);

    opener.showsEvents = false; // a handler that cannot show one event is opened alone
    CalendarApp::open(event, opener);
    EXPECT_EQ(opener.launches, 1);
    opener.showsEvents = true; // a generated identifier names no stored event
    // Without a slash no calendar can be read from it, so the application is only launched,
    // although the opener could show an event.
    event.id = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    CalendarApp::open(event, opener);
    EXPECT_EQ(opener.launches, 2);
    // Still the one from the first step: neither fallback tried to show an event.
    EXPECT_EQ(opener.eventsShown.size(), 1u);
    opener.available = false;
    CalendarApp::open(event, opener); // no application: nothing happens, nothing fails
    EXPECT_EQ(opener.launches, 2);
    EXPECT_EQ(CalendarApp::red(), QColor::fromRgbF(1, 0.27f, 0.23f));
}

// The first slash ends the calendar's name, so later slashes belong to the identifier, which may
// hold # signs too. The text behind the last # is an occurrence only when it has the form of a
// date or a date with a time.
TEST(CalendarAppHandOff, ReadsTheStoredPlaceBackFromTheIdentifier) {
    struct Case {
        const char* id;
        std::optional<CalendarEventLocation> where;
    };
    // "uid#1" stays whole because 1 is no date. In "work/#20260407" splitting would leave the
    // identifier empty, so the date is kept as the identifier. An empty calendar, an empty
    // identifier or a missing slash gives no place at all.
    const Case cases[] = {
        {"work/uid-1", CalendarEventLocation{"work", "uid-1", std::nullopt}},
        {"work/uid-1#20260407", CalendarEventLocation{"work", "uid-1", QStringLiteral("20260407")}},
        {"work/uid#1", CalendarEventLocation{"work", "uid#1", std::nullopt}},
        {"work/a/b#x#20260407T090000", CalendarEventLocation{"work", "a/b#x", QStringLiteral("20260407T090000")}},
        {"work/#20260407", CalendarEventLocation{"work", "#20260407", std::nullopt}},
        {"0123abcdef", std::nullopt},
        {"/uid-1", std::nullopt},
        {"work/", std::nullopt},
    };
    for (const Case& c : cases) {
        CalendarEvent event;
        event.id = QString::fromUtf8(c.id);
        EXPECT_EQ(event.storedAt(), c.where) << c.id;
    }
    // The identifiers the store's items make read back to the same place.
    CalendarStore::Item item;
    item.eventIdentifier = QStringLiteral("personal/abc@example.com");
    item.occurrence = QStringLiteral("20260407T090000Z");
    // Ties writer and reader together: a change to how from() builds the id must be matched in
    // storedAt(), or saved places no longer read back.
    EXPECT_EQ(CalendarEvent::from(item).storedAt(),
              (CalendarEventLocation{"personal", "abc@example.com", QStringLiteral("20260407T090000Z")}));
}

TEST(CalendarHeader, TitlesAndSubtitlesFollowTheLocale) {
    using Mode = CalendarController::Mode;
    const LocalCalendar us = calendarOf("en_US"), de = calendarOf("de_DE");
    // The days are passed in ready-made, since the week starts on Sunday in one locale and on
    // Monday in the other.
    QList<QDateTime> usWeek, deWeek;
    for (int i = 0; i < 7; ++i) {
        usWeek << test::utc(2026, 3, 29).addDays(i); // Sunday March 29 to Saturday April 4
        deWeek << test::utc(2026, 3, 30).addDays(i); // Monday March 30 to Sunday April 5
    }
    const QDateTime now = test::utc(2026, 4, 2, 15);
    EXPECT_EQ(calendarTitle(Mode::day, now, us), "Thursday");
    EXPECT_EQ(calendarTitle(Mode::day, now, de), "Donnerstag");
    // In day mode the subtitle comes from `now` alone; the week passed along leaves no trace in
    // it.
    EXPECT_EQ(calendarSubtitle(Mode::day, now, usWeek, us), "April 2");
    EXPECT_EQ(calendarSubtitle(Mode::day, now, deWeek, de), "2. April");
    EXPECT_EQ(calendarTitle(Mode::week, now, us), "Week 14");
    // Built from the first and last day of the list, each with its own month. An empty list has
    // neither, so the subtitle below is empty.
    EXPECT_EQ(calendarSubtitle(Mode::week, now, usWeek, us), "Mar 29 – Apr 4");
    EXPECT_EQ(calendarSubtitle(Mode::week, now, deWeek, de), "30. März – 5. Apr.");
    EXPECT_EQ(calendarSubtitle(Mode::week, now, {}, us), "");

    // Sunday January 1, 2023 opens week 1 in the US and closes ISO week 52 in Germany.
    const QDateTime newYear = test::utc(2023, 1, 1, 12);
    // US weeks begin on Sunday, and the one holding January 1 is week 1. An ISO week belongs to
    // the year that holds most of its days, and the week from December 26 to January 1 has six of
    // its seven days in 2022.
    EXPECT_EQ(weekOfYear(newYear, us), 1);
    EXPECT_EQ(weekOfYear(newYear, de), 52);
    EXPECT_EQ(calendarTitle(Mode::week, newYear, de), "Week 52");
}

TEST(CalendarHeader, HourLabels) {
    // ICU separates the narrow marker with a narrow no-break space.
    const auto label = [](int hour, const char* locale) {
        // Turns the narrow space into a plain one, so the expected texts can be typed with
        // ordinary spaces.
        return hourLabel(test::utc(2026, 4, 2, hour), calendarOf(locale))
            .replace(QChar(0x202F), QLatin1Char(' '));
    };
    EXPECT_EQ(label(14, "en_US"), "2 p");
    // Midnight is 12 on a 12-hour clock, not 0.
    EXPECT_EQ(label(0, "en_US"), "12 a");
    EXPECT_EQ(label(14, "de_DE"), "14 Uhr");
}

// A short time of day is hours and minutes in every locale, the C locale too (its
// short form in Qt carries seconds); the hour ribbon's labels keep to the same clock.
TEST(ShortTimes, NeverCarrySecondsAndTheRibbonKeepsTheSameClock) {
    // The times carry 59 and 7 seconds. A minute is cut and not rounded, so 04:20:59 still reads
    // 04:20.
    struct Row {
        const char* locale;
        const char* morning;   // 04:20:59
        const char* afternoon; // 16:05:07
        const char* sixOClock; // the ribbon's label of 06:00
    };
    // The rows cover both clocks, a dot as the separator in Finnish, and hour labels with and
    // without a unit. Morning hours keep the leading zero where the locale's time has one, so the
    // label is "06" beside "04:20" but "6" beside "4.20".
    const Row rows[] = {
        {"C", "04:20", "16:05", "06"},          {"POSIX", "04:20", "16:05", "06"},
        {"en_US", "4:20 AM", "4:05 PM", "6 a"}, {"en_GB", "04:20", "16:05", "06"},
        {"de_DE", "04:20", "16:05", "06 Uhr"},  {"fi_FI", "4.20", "16.05", "6"},
        {"fr_FR", "04:20", "16:05", "06 h"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        const LocalCalendar local = calendarOf(row.locale);
        EXPECT_EQ(local.shortTime(test::utc(2026, 4, 2, 4, 20, 59)),
                  QString::fromUtf8(row.morning));
        EXPECT_EQ(local.shortTime(test::utc(2026, 4, 2, 16, 5, 7)),
                  QString::fromUtf8(row.afternoon));
        EXPECT_EQ(hourLabel(test::utc(2026, 4, 2, 6), local).replace(QChar(0x202F), u' '),
                  QString::fromUtf8(row.sixOClock));
    }
    // Whatever the locale, the seconds change nothing.
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                          QLocale::AnyTerritory)) {
        const LocalCalendar local = LocalCalendar::of(locale, utcZone);
        // Compares the locale with itself, with and without seconds, so no expected text per
        // locale is needed. The assertion stops at the first locale that differs and names it.
        ASSERT_EQ(local.shortTime(test::utc(2026, 4, 2, 16, 5)),
                  local.shortTime(test::utc(2026, 4, 2, 16, 5, 59)))
            << locale.name().toStdString();
    }
    // The event timing's "Tomorrow" and weekday texts use the same short time.
    const LocalCalendar c = calendarOf("C");
    const QDateTime now = test::utc(2026, 4, 2, 12);
    // The C locale is the strict case here, because its short form in Qt would add seconds to
    // 09:30.
    EXPECT_EQ(EventTiming(timed(test::utc(2026, 4, 3, 9, 30), test::utc(2026, 4, 3, 10)), now, c)
                  .label(c),
              "Tomorrow · 09:30");
}

// The two meetings differ only in the join link, so any difference between their texts comes from
// that link.
TEST(MeetingTexts, CountdownReadoutLabelAndSymbol) {
    Meeting standup{"m", "Standup", tuesday9, tuesday10, Qt::red, std::nullopt};
    Meeting call = standup;
    call.joinURL = QUrl("https://zoom.us/j/1");
    using Phase = MeetingAlerts::Phase;
    using Slot = MeetingStyle::Slot;
    struct Row {
        // A reference to one of the two meetings above, which therefore have to outlive the rows.
        const Meeting& meeting;
        Phase phase;
        Slot slot;
        const char* countdown;
        const char* bubble;
        const char* label;
    };
    // Before the start a link changes nothing. Once the meeting has started, the link turns the
    // slot into a join button and the bubble into "Join", while the countdown text, which sees
    // only the phase, stays "Now". The spoken label is the same with and without a link.
    const Row rows[] = {
        {standup, Phase::upcoming(1), Slot::minutes, "1 min", "1 min", "Standup, in 1 min"},
        {call, Phase::upcoming(12), Slot::minutes, "12 min", "12 min", "Standup, in 12 min"},
        {standup, Phase::started(), Slot::now, "Now", "Now", "Standup, started"},
        {call, Phase::started(), Slot::joinButton, "Now", "Join", "Standup, started"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(MeetingStyle::countdownSlot(row.meeting, row.phase), row.slot);
        EXPECT_EQ(MeetingStyle::countdownText(row.phase), row.countdown);
        EXPECT_EQ(MeetingStyle::bubbleText(row.meeting, row.phase), row.bubble);
        EXPECT_EQ(MeetingStyle::accessibilityLabel(row.meeting, row.phase), row.label);
    }
    // The symbol depends on the link alone, not on the phase.
    EXPECT_EQ(MeetingStyle::symbol(standup), "calendar");
    EXPECT_EQ(MeetingStyle::symbol(call), "video.fill");
}

TEST(JoinTitle, NamesTheKnownServices) {
    // The service is told by the host, also behind a subdomain such as "us02web" or "acme". An
    // unknown host still gets a usable title, the bare "Join".
    const std::pair<const char*, const char*> rows[] = {
        {"https://us02web.zoom.us/j/123", "Join Zoom"},
        {"https://meet.google.com/abc-defg-hij", "Join Meet"},
        {"https://teams.microsoft.com/l/meetup-join/x", "Join Teams"},
        {"https://acme.webex.com/meet/x", "Join Webex"},
        {"https://facetime.apple.com/join#v=1", "Join FaceTime"},
        {"https://example.com/call", "Join"},
    };
    for (const auto& [url, title] : rows)
        EXPECT_EQ(joinTitle(QUrl(QString::fromLatin1(url))), title) << url;
}
