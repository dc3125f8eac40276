/*
 * Sorts an event into one timing case for a given moment, then words that case for display.
 * Classifying happens once, at construction, and label only formats the stored value, so durations
 * stay as they were at that moment and a later time needs a new EventTiming.
 */
#include "calendar/EventTiming.h"

#include <QCoreApplication>

#include <cmath>

namespace velmora {

namespace {

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

QString timingText(const char* text) {
    return QCoreApplication::translate("EventTiming", text);
}

} // namespace

EventTiming::EventTiming(const CalendarEvent& event, const QDateTime& now,
                         const LocalCalendar& calendar)
    : value(classify(event, now, calendar)) {}

EventTiming::Value EventTiming::classify(const CalendarEvent& event, const QDateTime& now,
                                         const LocalCalendar& calendar) {
    // If the next day can't be computed this is today, which the same-day test below has already
    // ruled out, so the event falls through to On.
    const QDateTime tomorrow = calendar.addingDays(now, 1).value_or(now);
    const double untilStart = secondsBetween(now, event.start);
    // The order matters: an ended all-day event is Over, a running one shows no countdown, and
    // started events leave before the 60-second test, which their negative untilStart would pass.
    if (event.end <= now) return Over{};
    if (event.isAllDay) return AllDay{};
    if (event.start <= now) return Now{secondsBetween(now, event.end)};
    if (untilStart < 60) return StartingNow{};
    // Days are compared, not hours: at 23:50, an event at 00:10 is Tomorrow, not Later.
    if (calendar.isSameDay(event.start, now)) return Later{untilStart};
    if (calendar.isSameDay(event.start, tomorrow)) return Tomorrow{event.start};
    return On{event.start};
}

QString EventTiming::label(const LocalCalendar& calendar) const {
    struct Label {
        const LocalCalendar& calendar;
        QString operator()(const Now& now) const {
            return timingText("Now · %1 left").arg(span(now.left));
        }
        QString operator()(const Later& later) const {
            return timingText("In %1").arg(span(later.in));
        }
        QString operator()(const Tomorrow& tomorrow) const {
            return timingText("Tomorrow · %1").arg(calendar.shortTime(tomorrow.start));
        }
        QString operator()(const On& on) const {
            const QDateTime local = calendar.local(on.start);
            return calendar.locale.dayName(local.date().dayOfWeek(), QLocale::ShortFormat) +
                   QStringLiteral(" · ") + calendar.shortTime(on.start);
        }
        QString operator()(const AllDay&) const { return timingText("All day"); }
        QString operator()(const StartingNow&) const { return timingText("Starting now"); }
        QString operator()(const Over&) const { return timingText("Ended"); }
    };
    return std::visit(Label{calendar}, value);
}

QString EventTiming::span(double seconds) {
    // Rounding up before splitting into hours carries cleanly: 3541 s becomes 60 minutes and reads
    // "1 hr", 3900 s reads "1 hr 5 min".
    const qint64 minutes = qint64(std::ceil(seconds / 60));
    const qint64 shown = std::max<qint64>(minutes, 1);
    if (minutes <= 59) return timingText("%1 min").arg(shown);
    const qint64 hours = shown / 60;
    const qint64 rest = shown % 60;
    if (rest == 0) return timingText("%1 hr").arg(hours);
    return timingText("%1 hr %2 min").arg(hours).arg(rest);
}

} // namespace velmora
