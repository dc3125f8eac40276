// The user's calendar for day arithmetic: a time zone, the first day of the week and
// the locale that formats times. Instants go in and come out in UTC; days are counted
// in the time zone, so a day of a clock change is 23 or 25 hours long.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <optional>

namespace velmora {

struct LocalCalendar {
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    Qt::DayOfWeek firstWeekday = Qt::Monday;
    QLocale locale;

    struct Interval {
        QDateTime start;
        QDateTime end; // the first instant after the interval
    };

    // The system's time zone and the default locale with its week start.
    static LocalCalendar current();
    // A calendar of that locale (its week start from ICU) in that time zone.
    static LocalCalendar of(const QLocale& locale, const QTimeZone& timeZone);
    // The first day of the week in the locale, by ICU's rules.
    static Qt::DayOfWeek firstWeekdayOf(const QLocale& locale);

    QDateTime local(const QDateTime& instant) const { return instant.toTimeZone(timeZone); }
    // The first instant of the day that contains `instant`.
    QDateTime startOfDay(const QDateTime& instant) const;
    // The same time of day `days` days later; none when that cannot be computed.
    std::optional<QDateTime> addingDays(const QDateTime& instant, int days) const;
    // The week that contains `instant`, from its first weekday at midnight.
    std::optional<Interval> weekInterval(const QDateTime& instant) const;
    bool isSameDay(const QDateTime& a, const QDateTime& b) const;
    // The time of day in the locale's short format ("9:30 AM").
    QString shortTime(const QDateTime& instant) const;
};

} // namespace velmora
