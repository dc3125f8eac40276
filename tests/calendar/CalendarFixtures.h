// Small builders shared by the calendar tests.
#pragma once

#include "calendar/CalendarEvent.h"
#include "platform/CalendarStore.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUrl>

#include <ostream>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace velmora::test {

// The zones the tests' days are in, and a meeting's video link.
inline const QTimeZone berlin("Europe/Berlin");
// The tests also build days here, west of UTC, where midnight falls on the same UTC date instead
// of the day before.
inline const QTimeZone newYork("America/New_York");
inline const QUrl zoomMeeting("https://zoom.us/j/42");

// The fields are wall-clock values in `zone`, so the same numbers name different instants in
// Berlin and in UTC. Left-out time fields mean midnight.
inline QDateTime at(const QTimeZone& zone, int year, int month, int day, int hour = 0,
                    int minute = 0, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), zone);
}

inline QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return at(QTimeZone::utc(), year, month, day, hour, minute, second);
}

// Both times are stored in UTC as the same instants, so an all-day start at Berlin's midnight on
// April 7, 2026 becomes 22:00 UTC on April 6.
inline CalendarStore::Item storeItem(const QString& id, const QDateTime& start,
                                     const QDateTime& end, const QString& title = "Event",
                                     bool isAllDay = false) {
    CalendarStore::Item item;
    item.eventIdentifier = id;
    item.title = title;
    item.start = start.toUTC();
    item.end = end.toUTC();
    item.isAllDay = isAllDay;
    item.calendar = CalendarStore::Calendar{"work", QColor("#3a7bd5")};
    return item;
}

// The id doubles as the title, and a test that checks titles sets its own. The values are matched
// by position, so they must keep the order of CalendarEvent's members.
inline CalendarEvent event(const QString& id, const QDateTime& start, const QDateTime& end,
                           bool isAllDay = false, std::optional<QUrl> joinURL = std::nullopt) {
    return CalendarEvent{id,       id,       start.toUTC(), end.toUTC(),
                         isAllDay, Qt::blue, std::nullopt,  std::move(joinURL)};
}

} // namespace velmora::test
