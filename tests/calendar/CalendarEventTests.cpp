/*
 * Checks how a stored calendar item becomes a CalendarEvent, on which days that event falls and
 * how a list of events is ordered. The conversion tests build an item, convert it, change one
 * field and convert again, so a difference can be traced to that field. The day and order tests
 * work on ready-made events. Times are in UTC except where local midnights matter; there they are
 * Berlin times.
 */
#include "CalendarFixtures.h"

#include <gtest/gtest.h>

using namespace velmora;
using test::at;
using test::storeItem;
using test::utc;

namespace {} // namespace

// A missing title and an empty one both become "Untitled", while a single space is kept. An empty
// location becomes no location at all, and the join link is found in the notes.
TEST(CalendarEvent, TakesTheStoreFieldsWithTheirStandIns) {
    auto item = storeItem("work/abc", utc(2026, 12, 14, 9), utc(2026, 12, 14, 10), "Planning");
    item.location = "Room 4";
    CalendarEvent event = CalendarEvent::from(item);
    EXPECT_EQ(event.id, "work/abc");
    EXPECT_EQ(event.title, "Planning");
    EXPECT_EQ(event.color, QColor("#3a7bd5"));
    EXPECT_EQ(event.location, "Room 4");
    EXPECT_FALSE(event.joinURL);

    item.title.reset();
    EXPECT_EQ(CalendarEvent::from(item).title, "Untitled");
    item.title = "";
    EXPECT_EQ(CalendarEvent::from(item).title, "Untitled");
    item.title = " ";
    EXPECT_EQ(CalendarEvent::from(item).title, " ") << "not trimmed";

    item.location = "";
    item.notes = "https://zoom.us/j/1";
    event = CalendarEvent::from(item);
    EXPECT_FALSE(event.location) << "an empty location is no location";
    EXPECT_EQ(event.joinURL, QUrl("https://zoom.us/j/1"));

    item.calendar.reset();
    EXPECT_TRUE(CalendarEvent::from(item).color.isValid()) << "the accent colour";
}

// Both items carry the same store identifier, so the occurrence has to be part of the id; without
// it, two dates of one series could not be told apart.
TEST(CalendarEvent, EachOccurrenceOfARepeatingEventHasItsOwnIdentifier) {
    auto first = storeItem("work/standup", utc(2026, 12, 14, 9), utc(2026, 12, 14, 9, 15));
    auto second = storeItem("work/standup", utc(2026, 12, 21, 9), utc(2026, 12, 21, 9, 15));
    first.occurrence = "20261214T090000Z";
    second.occurrence = "20261221T090000Z";
    const QString a = CalendarEvent::from(first).id;
    const QString b = CalendarEvent::from(second).id;
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith("work/standup"));
}

// With no store identifier, the id is derived from the item's own content: start, end, title and
// calendar each count. It is therefore stable while the item is unchanged, and an edit to one of
// these yields a new id.
TEST(CalendarEvent, AnEventWithoutIdentifierKeepsTheSameIdFromRefreshToRefresh) {
    auto item = storeItem("", utc(2026, 12, 14, 9), utc(2026, 12, 14, 10), "Lunch");
    item.eventIdentifier.reset();
    const QString id = CalendarEvent::from(item).id;
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(CalendarEvent::from(item).id, id);

    auto moved = item;
    moved.start = utc(2026, 12, 14, 9, 30);
    auto renamed = item;
    renamed.title = "Dinner";
    auto otherCalendar = item;
    otherCalendar.calendar->identifier = "home";
    auto longer = item;
    longer.end = utc(2026, 12, 14, 11);
    for (const auto& other : {moved, renamed, otherCalendar, longer})
        EXPECT_NE(CalendarEvent::from(other).id, id);
}

// Equality has to include the colour, or a recoloured calendar would look like no change to code
// that compares events.
TEST(CalendarEvent, RecordsThatDifferOnlyInColourDiffer) {
    auto item = storeItem("a", utc(2026, 12, 14, 9), utc(2026, 12, 14, 10));
    CalendarEvent a = CalendarEvent::from(item);
    CalendarEvent b = a;
    b.color = Qt::red;
    EXPECT_NE(a, b);
}

// An event falls on a day if it starts before the day ends and ends after the day starts, both
// strictly. An event of no length at midnight thus falls on neither neighbouring day, while one at
// noon passes both tests.
TEST(CalendarEvent, FallsOnEachDayItOverlaps) {
    const LocalCalendar calendar{test::berlin, Qt::Monday, QLocale("de_DE")};
    struct Case {
        const char* name;
        QDateTime start, end, day;
        bool falls;
    };
    const QList<Case> cases = {
        {"across midnight, first day", at(test::berlin, 2026, 12, 14, 22),
         at(test::berlin, 2026, 12, 15, 2), at(test::berlin, 2026, 12, 14, 12), true},
        {"across midnight, second day", at(test::berlin, 2026, 12, 14, 22),
         at(test::berlin, 2026, 12, 15, 2), at(test::berlin, 2026, 12, 15, 12), true},
        {"zero length at midnight, day before", at(test::berlin, 2026, 12, 15),
         at(test::berlin, 2026, 12, 15), at(test::berlin, 2026, 12, 14, 12), false},
        {"zero length at midnight, day after", at(test::berlin, 2026, 12, 15),
         at(test::berlin, 2026, 12, 15), at(test::berlin, 2026, 12, 15, 12), false},
        {"zero length at noon", at(test::berlin, 2026, 12, 15, 12),
         at(test::berlin, 2026, 12, 15, 12), at(test::berlin, 2026, 12, 15, 8), true},
        {"ends at the day's start", at(test::berlin, 2026, 12, 14, 20),
         at(test::berlin, 2026, 12, 15), at(test::berlin, 2026, 12, 15, 12), false},
        {"starts at the next midnight", at(test::berlin, 2026, 12, 16),
         at(test::berlin, 2026, 12, 16, 1), at(test::berlin, 2026, 12, 15, 12), false},
        // The day of the autumn clock change is 25 hours long.
        {"last hour of a 25-hour day", at(test::berlin, 2026, 10, 25, 23, 30),
         at(test::berlin, 2026, 10, 25, 23, 45), at(test::berlin, 2026, 10, 25, 1), true},
    };
    // The day is given as a moment in UTC, and the calendar's zone decides which date it means:
    // 01:00 on 25 October in Berlin is 23:00 UTC on the 24th. That day ends 25 hours after its
    // midnight; with 24 it would stop at 23:00 and miss the event at 23:30.
    for (const Case& c : cases) {
        const CalendarEvent e = test::event("e", c.start, c.end);
        EXPECT_EQ(e.falls(c.day.toUTC(), calendar), c.falls) << c.name;
    }
}

// sameA and sameB start together and sameA ends later, yet it stays in front: the end is no
// tie-breaker, and equal starts keep their order in the list.
TEST(CalendarEvent, AllDayEventsComeFirstThenEarlierStartsStably) {
    QList<CalendarEvent> events = {
        test::event("early", utc(2026, 12, 14, 8), utc(2026, 12, 14, 9)),
        test::event("sameA", utc(2026, 12, 14, 10), utc(2026, 12, 14, 12)),
        test::event("sameB", utc(2026, 12, 14, 10), utc(2026, 12, 14, 11)),
        test::event("allDay", utc(2026, 12, 14), utc(2026, 12, 15), true),
    };
    CalendarEvent::sort(events);
    QStringList order;
    for (const auto& e : events)
        order << e.id;
    EXPECT_EQ(order, QStringList({"allDay", "early", "sameA", "sameB"}));
}
