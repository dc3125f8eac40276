/*
 * Does day and week arithmetic on local dates and converts the results back to UTC. Each
 * calculation first moves the instant into the calendar's time zone, because the date, and so the
 * day's limits, depend on it. The locale supplies the week's first day, through ICU, and the
 * pattern for times of day.
 */
#include "calendar/LocalCalendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <memory>

namespace velmora {

LocalCalendar LocalCalendar::current() {
    return of(QLocale(), QTimeZone::systemTimeZone());
}

LocalCalendar LocalCalendar::of(const QLocale& locale, const QTimeZone& timeZone) {
    return {timeZone, firstWeekdayOf(locale), locale};
}

Qt::DayOfWeek LocalCalendar::firstWeekdayOf(const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::Locale(locale.name().toUtf8().constData()), status));
    // Qt's own week start stands in when ICU fails at either step.
    if (U_FAILURE(status) || !calendar) return locale.firstDayOfWeek();
    const UCalendarDaysOfWeek first = calendar->getFirstDayOfWeek(status);
    if (U_FAILURE(status)) return locale.firstDayOfWeek();
    // ICU counts from Sunday = 1, Qt from Monday = 1.
    return first == UCAL_SUNDAY ? Qt::Sunday : Qt::DayOfWeek(int(first) - 1);
}

QDateTime LocalCalendar::startOfDay(const QDateTime& instant) const {
    return local(instant).date().startOfDay(timeZone).toUTC();
}

std::optional<QDateTime> LocalCalendar::addingDays(const QDateTime& instant, int days) const {
    // Added to the local time, not as 24-hour steps, so 9:30 stays 9:30 across a clock change.
    const QDateTime later = local(instant).addDays(days);
    if (!later.isValid()) return std::nullopt;
    return later.toUTC();
}

std::optional<LocalCalendar::Interval> LocalCalendar::weekInterval(const QDateTime& instant) const {
    const QDate day = local(instant).date();
    if (!day.isValid()) return std::nullopt;
    // Days since the week began; adding 7 keeps the remainder from going negative. For a Wednesday
    // (3) in a week starting on Sunday (7), (3 - 7 + 7) % 7 = 3 days back.
    const int offset = (day.dayOfWeek() - int(firstWeekday) + 7) % 7;
    const QDate first = day.addDays(-offset);
    const QDateTime start = first.startOfDay(timeZone);
    // Taken from the date seven days on, as a week with a clock change isn't 168 hours long.
    const QDateTime end = first.addDays(7).startOfDay(timeZone);
    if (!start.isValid() || !end.isValid()) return std::nullopt;
    return Interval{start.toUTC(), end.toUTC()};
}

bool LocalCalendar::isSameDay(const QDateTime& a, const QDateTime& b) const {
    return local(a).date() == local(b).date();
}

namespace {

// The locale's short time pattern without seconds: the C locale's short form is
// "HH:mm:ss", and a short time of day never shows seconds. A seconds field goes with the
// separator before it; quoted text is left alone.
QString shortTimeWithoutSeconds(const QString& pattern) {
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\'') quoted = !quoted;
        if (quoted || (c != u's' && c != u'z')) {
            result += c;
            continue;
        }
        while (i + 1 < pattern.size() && pattern[i + 1] == c)
            ++i;
        // Drops the separator already copied: "HH:mm:ss" has "HH:mm:" here and ends as "HH:mm".
        // Stopping at a letter or quote keeps the previous field and quoted text whole.
        while (!result.isEmpty() && !result.back().isLetter() && result.back() != u'\'')
            result.chop(1);
    }
    return result;
}

} // namespace

QString LocalCalendar::shortTime(const QDateTime& instant) const {
    return locale.toString(local(instant).time(),
                           shortTimeWithoutSeconds(locale.timeFormat(QLocale::ShortFormat)));
}

} // namespace velmora
