// Dates as the calendar views write them, in the calendar's locale and time zone: ICU
// picks the locale's pattern for a skeleton ("EEEE" the wide weekday, "MMMMd" the day and
// wide month, "MMMd" the day and short month) and counts the locale's week of the year.
#pragma once

#include "calendar/LocalCalendar.h"

#include <QDateTime>
#include <QString>

namespace velmora {

QString formatSkeleton(const QDateTime& instant, const QString& skeleton,
                       const LocalCalendar& calendar);

// The week of the year that holds `instant`, by the locale's rules (ISO weeks in
// Germany, weeks from Sunday with January 1 in week 1 in the United States).
int weekOfYear(const QDateTime& instant, const LocalCalendar& calendar);

// The hour alone with a narrow day-period marker where the locale uses one ("10a" in
// en_US, "10 Uhr" in de_DE).
QString hourLabel(const QDateTime& instant, const LocalCalendar& calendar);

} // namespace velmora
