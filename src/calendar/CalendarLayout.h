// The calendar views' arithmetic, apart from drawing: which event the day view shows
// first, how the agenda fills its height, where the hour ribbon puts a time, how the
// week places its all-day bars and fills its day columns, and how tall the week is.
#pragma once

#include "calendar/CalendarController.h"
#include "calendar/CalendarEvent.h"
#include "calendar/LocalCalendar.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

// The hovered event is named by its identifier: a refresh rebuilds the records, and a
// rebuilt record still names the same event.
bool isHovered(const std::optional<CalendarEvent>& hovered, const CalendarEvent& event);
// What `hovered` becomes when the pointer leaves `event`: none when it still names that
// event, else unchanged (another item has taken it over).
std::optional<CalendarEvent> afterLeaving(const std::optional<CalendarEvent>& hovered,
                                          const CalendarEvent& event);

// Day mode.
struct DayPlan {
    std::optional<CalendarEvent> focus;
    bool focusIsToday = false;
    QList<CalendarEvent> agendaToday;
    QList<CalendarEvent> agendaTomorrow;
    QList<CalendarEvent> ribbon; // today's timed events, ended ones included
};
DayPlan planDay(const CalendarController& calendar, const QDateTime& now);

// How far a running event has come, 0 to 1; 0 when it has no length.
double progressFraction(const CalendarEvent& event, const QDateTime& now);

// "Join Zoom" for a link of a known service, else "Join".
QString joinTitle(const QUrl& url);

// Agenda list.
inline constexpr double agendaBudget = 104;
inline constexpr double agendaSectionHeight = 18;
inline constexpr double agendaRowHeight = 26;

struct AgendaLine {
    enum class Kind { section, event };
    Kind kind = Kind::event;
    QString title; // the section title
    std::optional<CalendarEvent> event;
    QString id() const;
    double height() const { return kind == Kind::section ? agendaSectionHeight : agendaRowHeight; }
};
QList<AgendaLine> agendaFitting(const QList<CalendarEvent>& today,
                                const QList<CalendarEvent>& tomorrow, bool focusIsToday);
QString agendaFreeLine(const CalendarEvent& focus, bool focusIsToday,
                       const LocalCalendar& calendar);
QString agendaTime(const CalendarEvent& event, const LocalCalendar& calendar);

// Day ribbon.
struct HourRange {
    int first = 9;
    int last = 18;
    bool operator==(const HourRange&) const = default;
};
HourRange ribbonHours(const QList<CalendarEvent>& events, const QDateTime& now,
                      const LocalCalendar& calendar);
// The x of `date` on a ribbon `width` wide showing `range` of the day of `now`, placed by
// its wall-clock time of day (so the hour labels and the marks agree on the days the
// clocks change); dates before or after the range pin to the ends.
double ribbonX(const QDateTime& date, const HourRange& range, const QDateTime& now, double width,
               const LocalCalendar& calendar);
QList<int> labelHours(int lower, int upper);
// The wall-clock hour `hour` of the day of `now` (the end of the day for 24).
QDateTime hourOfDay(const QDateTime& now, int hour, const LocalCalendar& calendar);

// Week mode.
inline constexpr double weekSpacing = 4;
inline constexpr double weekCardHeight = 34;
inline constexpr double weekNowLineHeight = 6;

// The week's all-day events, each once, in order of first sighting.
QList<CalendarEvent> weekAllDayEvents(const CalendarController& calendar);

struct AllDayPlacement {
    CalendarEvent event;
    int first = 0;
    int last = 0;
    int row = 0;
    bool operator==(const AllDayPlacement&) const = default;
};
QList<AllDayPlacement> allDayPlacements(const QList<CalendarEvent>& events,
                                        const QList<QDateTime>& days,
                                        const LocalCalendar& calendar);
int allDayRowCount(const QList<CalendarEvent>& events, const QList<QDateTime>& days,
                   const LocalCalendar& calendar);

// The height the week view needs below the page header.
double weekHeight(const CalendarController& calendar, const QDateTime& now);

// One day column: how many cards it shows, how many hide behind "+n more", where the now
// line goes (an index among the shown cards, none when not drawn) and whether it says
// "Free".
struct DayColumnPlan {
    bool isToday = false;
    int shown = 0;
    int hidden = 0;
    std::optional<int> nowLine;
    bool free = false;
    bool operator==(const DayColumnPlan&) const = default;
};
DayColumnPlan dayColumnPlan(const QList<CalendarEvent>& timedEvents, const QDateTime& day,
                            const QDateTime& now, double height, const LocalCalendar& calendar);

// The second line of a week card: "Now" while it runs, else its start time.
QString weekCardTime(const CalendarEvent& event, const QDateTime& now,
                     const LocalCalendar& calendar);

// The page's header texts.
QString calendarTitle(CalendarController::Mode mode, const QDateTime& now,
                      const LocalCalendar& calendar);
QString calendarSubtitle(CalendarController::Mode mode, const QDateTime& now,
                         const QList<QDateTime>& week, const LocalCalendar& calendar);

} // namespace velmora
