/*
 * Works out what the calendar views show and where, as plain values computed from the events, the
 * current time and the local calendar, with no drawing. For the day view, planDay() picks a focus
 * event and splits the others into agenda and ribbon lists, which agendaFitting() and the ribbon
 * functions turn into rows, hours and positions. For the week view, weekHeight() and
 * dayColumnPlan() use the same row measures, so a change to one needs the matching change in the
 * other. No state is kept between calls, so the functions agree only when given the same `now` and
 * calendar.
 */
#include "calendar/CalendarLayout.h"

#include "calendar/CalendarFormat.h"
#include "calendar/MeetingService.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Translations are looked up under this fixed context, so renaming it would lose the existing
// ones.
QString tr(const char* text) {
    return QCoreApplication::translate("CalendarPageView", text);
}

QList<CalendarEvent> without(QList<CalendarEvent> events, const CalendarEvent& event) {
    // Compares whole events rather than ids, so an entry that differs in any field stays in the
    // list.
    events.removeIf([&](const CalendarEvent& e) { return e == event; });
    return events;
}

std::optional<CalendarEvent> firstWhere(const QList<CalendarEvent>& events, bool timedOnly) {
    for (const CalendarEvent& event : events)
        if (!timedOnly || !event.isAllDay) return event;
    return std::nullopt;
}

} // namespace

bool isHovered(const std::optional<CalendarEvent>& hovered, const CalendarEvent& event) {
    // Matched by id, so an event stays hovered when a refresh changes its title or times.
    return hovered && hovered->id == event.id;
}

std::optional<CalendarEvent> afterLeaving(const std::optional<CalendarEvent>& hovered,
                                          const CalendarEvent& event) {
    if (isHovered(hovered, event)) return std::nullopt;
    return hovered;
}

DayPlan planDay(const CalendarController& calendar, const QDateTime& now) {
    const LocalCalendar local = calendar.localCalendar();
    const QList<CalendarEvent> todayAll = calendar.events(now);
    const QList<CalendarEvent> today = CalendarController::ahead(todayAll, now);
    const QList<CalendarEvent> tomorrow = calendar.events(local.addingDays(now, 1).value_or(now));

    DayPlan plan;
    // Timed events win over all-day ones even across days: a meeting tomorrow is chosen before an
    // all-day event today, which is the third choice.
    plan.focus = firstWhere(today, true);
    if (!plan.focus) plan.focus = firstWhere(tomorrow, true);
    if (!plan.focus) plan.focus = firstWhere(today, false);
    if (!plan.focus) plan.focus = firstWhere(tomorrow, false);
    // Derived from the chosen event itself rather than from the list it came from.
    plan.focusIsToday = plan.focus && plan.focus->falls(now, local) && plan.focus->end > now;
    if (plan.focus) {
        if (plan.focusIsToday) {
            plan.agendaToday = without(today, *plan.focus);
        } else {
            // With the focus not on today, only today's all-day events are listed, ahead of
            // tomorrow's.
            for (const CalendarEvent& event : today)
                if (event.isAllDay) plan.agendaToday << event;
        }
        // The focus is removed here as well, because an event that spans midnight can be in both
        // days' lists.
        plan.agendaTomorrow = without(tomorrow, *plan.focus);
    }
    // Built from the full list for the day rather than the one filtered by ahead(), so timed
    // events dropped by that filter still appear on the ribbon.
    for (const CalendarEvent& event : todayAll)
        if (!event.isAllDay) plan.ribbon << event;
    return plan;
}

double progressFraction(const CalendarEvent& event, const QDateTime& now) {
    const double duration = double(event.start.msecsTo(event.end));
    // An event with no length, or one that ends before it starts, counts as not begun; this also
    // avoids a division by zero.
    if (duration <= 0) return 0;
    // An event from 10:00 to 11:00 gives 0.25 at 10:15; before the start the result is 0 and after
    // the end 1.
    return std::clamp(double(event.start.msecsTo(now)) / duration, 0.0, 1.0);
}

QString joinTitle(const QUrl& url) {
    if (const auto service = meetingService(url)) return tr("Join %1").arg(name(*service));
    return tr("Join");
}

QString AgendaLine::id() const {
    if (kind == Kind::section) return QStringLiteral("section-") + title;
    return event ? event->id : QString();
}

QList<AgendaLine> agendaFitting(const QList<CalendarEvent>& today,
                                const QList<CalendarEvent>& tomorrow, bool focusIsToday) {
    QList<AgendaLine> lines;
    double used = 0;
    for (const CalendarEvent& event : today) {
        // Once a row of today does not fit, tomorrow is left out altogether, so its events never
        // appear after a gap in today's.
        if (used + agendaRowHeight > agendaBudget) return lines;
        lines << AgendaLine{AgendaLine::Kind::event, {}, event};
        used += agendaRowHeight;
    }
    if (tomorrow.isEmpty()) return lines;
    // The heading needs room for at least one row below it, so it is never the last line.
    if (used + agendaSectionHeight + agendaRowHeight > agendaBudget) return lines;
    lines << AgendaLine{AgendaLine::Kind::section,
                        focusIsToday ? tr("Tomorrow") : tr("Also tomorrow"), std::nullopt};
    used += agendaSectionHeight;
    for (const CalendarEvent& event : tomorrow) {
        if (used + agendaRowHeight > agendaBudget) break;
        lines << AgendaLine{AgendaLine::Kind::event, {}, event};
        used += agendaRowHeight;
    }
    return lines;
}

QString agendaFreeLine(const CalendarEvent& focus, bool focusIsToday,
                       const LocalCalendar& calendar) {
    if (focusIsToday && !focus.isAllDay)
        return tr("Free after %1").arg(calendar.shortTime(focus.end));
    return tr("Nothing else on");
}

QString agendaTime(const CalendarEvent& event, const LocalCalendar& calendar) {
    return event.isAllDay ? tr("All day") : calendar.shortTime(event.start);
}

// Starts from the default range and only widens it, so that it takes in the timed events' hours
// and the current hour.
HourRange ribbonHours(const QList<CalendarEvent>& events, const QDateTime& now,
                      const LocalCalendar& calendar) {
    HourRange range;
    for (const CalendarEvent& event : events) {
        if (event.isAllDay) continue;
        const QDateTime start = calendar.local(event.start), end = calendar.local(event.end);
        range.first = std::min(range.first, start.time().hour());
        if (start.date() == end.date())
            range.last =
                std::max(range.last, end.time().hour() + (end.time().minute() > 0 ? 1 : 0));
        else
            range.last = 24;
    }
    const int hour = calendar.local(now).time().hour();
    range.first = std::min(range.first, hour);
    range.last = std::max(range.last, hour + 1);
    range.last = std::min(range.last, 24);
    range.first = std::max(range.first, 0);
    return range;
}

double ribbonX(const QDateTime& date, const HourRange& range, const QDateTime& now, double width,
               const LocalCalendar& calendar) {
    const QDateTime local = calendar.local(date);
    const double days = double(calendar.local(now).date().daysTo(local.date()));
    // Counts wall-clock seconds from midnight of today's date, so positions match the hour labels
    // even on a day when the clocks change. A time on another date is shifted by whole days and
    // clamped to an edge below, unless it falls within the span.
    const double seconds = days * 86400 + local.time().msecsSinceStartOfDay() / 1000.0;
    // The span is at least 9 hours, so a short range does not fill the width: for 9 to 17 and a
    // width of 900, 13:00 lies at 4/9, which is 400.
    const double span = std::max(range.last - range.first, 9) * 3600.0;
    const double f = (seconds - range.first * 3600.0) / span;
    return std::clamp(f, 0.0, 1.0) * width;
}

QList<int> labelHours(int lower, int upper) {
    const int count = upper - lower + 1;
    const int step = count < 14 ? 2 : 3;
    QList<int> hours;
    // Starts at the first multiple of the step not below `lower`: 7 to 20 is 14 hours, so the step
    // is 3 and the labels are 9, 12, 15 and 18. The rounding up relies on `lower` not being
    // negative.
    for (int hour = (lower + step - 1) / step * step; hour <= upper; hour += step)
        hours << hour;
    return hours;
}

QDateTime hourOfDay(const QDateTime& now, int hour, const LocalCalendar& calendar) {
    const QDate day = calendar.local(now).date();
    // QTime has no hour 24, so the end of the day is written as the start of the next one.
    if (hour >= 24) return day.addDays(1).startOfDay(calendar.timeZone).toUTC();
    return QDateTime(day, QTime(hour, 0), calendar.timeZone).toUTC();
}

QList<CalendarEvent> weekAllDayEvents(const CalendarController& calendar) {
    QList<CalendarEvent> result;
    QSet<QString> seen;
    for (const QDateTime& day : calendar.week())
        for (const CalendarEvent& event : calendar.events(day))
            if (event.isAllDay && !seen.contains(event.id)) {
                seen.insert(event.id);
                result << event;
            }
    return result;
}

// Gives each event the first row that is free from its first day on, with at most two rows. If A
// covers days 0 to 2, B days 1 to 3, C day 2 and D day 3, then A takes row 0, B row 1, C is
// dropped, and D goes in row 0 after A.
QList<AllDayPlacement> allDayPlacements(const QList<CalendarEvent>& events,
                                        const QList<QDateTime>& days,
                                        const LocalCalendar& calendar) {
    QList<CalendarEvent> sorted = events;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    // The last day index taken in each row. Looking only at the last one is enough because the
    // events are placed in order of their start.
    QList<int> rowEnds;
    QList<AllDayPlacement> placements;
    for (const CalendarEvent& event : sorted) {
        int first = -1, last = -1;
        for (int d = 0; d < days.size(); ++d) {
            const QDateTime dayStart = calendar.startOfDay(days[d]);
            const auto dayEnd = calendar.addingDays(dayStart, 1);
            if (!dayEnd) continue;
            // Both ends are exclusive, so an event that ends at midnight does not reach into the
            // next day.
            if (event.start < *dayEnd && event.end > dayStart) {
                if (first < 0) first = d;
                last = d;
            }
        }
        if (first < 0) continue;
        int row = -1;
        // Day indexes are inclusive, so the comparison is strict: a row that ends on this event's
        // first day is still taken.
        for (int r = 0; r < rowEnds.size(); ++r)
            if (rowEnds[r] < first) {
                row = r;
                break;
            }
        if (row < 0) {
            if (rowEnds.size() >= 2) continue;
            row = int(rowEnds.size());
            rowEnds << last;
        }
        rowEnds[row] = last;
        placements << AllDayPlacement{event, first, last, row};
    }
    return placements;
}

int allDayRowCount(const QList<CalendarEvent>& events, const QList<QDateTime>& days,
                   const LocalCalendar& calendar) {
    // At least one row is reported even when nothing is placed; weekHeight() therefore checks for
    // an empty list itself.
    int rows = 1;
    for (const AllDayPlacement& placement : allDayPlacements(events, days, calendar))
        rows = std::max(rows, placement.row + 1);
    return rows;
}

double weekHeight(const CalendarController& calendar, const QDateTime& now) {
    const LocalCalendar local = calendar.localCalendar();
    const QList<QDateTime> days = calendar.week();
    const QList<CalendarEvent> allDay = weekAllDayEvents(calendar);
    qsizetype largest = 0;
    bool holdsToday = false;
    for (const QDateTime& day : days) {
        const auto events = calendar.events(day);
        largest =
            std::max(largest, std::count_if(events.begin(), events.end(),
                                            [](const CalendarEvent& e) { return !e.isAllDay; }));
        holdsToday = holdsToday || local.isSameDay(day, now);
    }
    // Room is made for at least 2 and at most 5 cards, by the day with the most timed events.
    const double cards = largest <= 2 ? 2 : double(std::min<qsizetype>(largest, 5));
    const double allDayHeight =
        allDay.isEmpty() ? 0 : allDayRowCount(allDay, days, local) * 17 - 2 + 6;
    // With 3 cards, one all-day row (17 - 2 + 6 = 21) and today in the week, this gives 32 + 21 +
    // 110 + 16 = 179.
    return 32 + allDayHeight + cards * 38 - 4 + (holdsToday ? 16 : 0);
}

DayColumnPlan dayColumnPlan(const QList<CalendarEvent>& timedEvents, const QDateTime& day,
                            const QDateTime& now, double height, const LocalCalendar& calendar) {
    DayColumnPlan plan;
    plan.isToday = calendar.isSameDay(day, now);
    const int count = int(timedEvents.size());
    std::optional<int> nowPosition;
    if (plan.isToday) {
        // The index of the first event that has not ended, or the count when all have. This is
        // where the now line goes among the cards, so it relies on the events being in order.
        const auto it = std::find_if(timedEvents.begin(), timedEvents.end(),
                                     [&](const CalendarEvent& e) { return e.end > now; });
        nowPosition = int(it - timedEvents.begin());
    }
    const double reserve = nowPosition ? 16 : 0;
    // The inverse of the card part of weekHeight(): a height of 126 on today's column, less 16 and
    // plus 4, gives 114 / 38 = 3 cards. At least one slot is assumed however small the height is.
    const int capacity = std::max(int((height - reserve + 4) / 38), 1);
    // When not all fit, one slot is given up: 5 events with a capacity of 3 show 2 and hide 3. A
    // capacity of 1 then shows none.
    plan.shown = count <= capacity ? count : capacity - 1;
    plan.hidden = count - plan.shown;
    // The line is dropped when its place is among the hidden events; a position equal to `shown`
    // puts it after the last card.
    if (nowPosition && *nowPosition <= plan.shown) plan.nowLine = nowPosition;
    plan.free = count == 0 && !plan.isToday && day > now;
    return plan;
}

QString weekCardTime(const CalendarEvent& event, const QDateTime& now,
                     const LocalCalendar& calendar) {
    // The end is exclusive, so of two back-to-back events only the later one reads "Now" at the
    // moment they meet.
    if (event.start <= now && event.end > now) return tr("Now");
    return calendar.shortTime(event.start);
}

QString calendarTitle(CalendarController::Mode mode, const QDateTime& now,
                      const LocalCalendar& calendar) {
    if (mode == CalendarController::Mode::week) return tr("Week %1").arg(weekOfYear(now, calendar));
    return formatSkeleton(now, QStringLiteral("EEEE"), calendar);
}

QString calendarSubtitle(CalendarController::Mode mode, const QDateTime& now,
                         const QList<QDateTime>& week, const LocalCalendar& calendar) {
    if (mode == CalendarController::Mode::day)
        return formatSkeleton(now, QStringLiteral("MMMMd"), calendar);
    // first() and last() must not be called on an empty list.
    if (week.isEmpty()) return {};
    return formatSkeleton(week.first(), QStringLiteral("MMMd"), calendar) + QStringLiteral(" – ") +
           formatSkeleton(week.last(), QStringLiteral("MMMd"), calendar);
}

} // namespace velmora
