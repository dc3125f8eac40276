// What the calendar views share about an event beyond its data: the red of today and
// the present moment, the one-line texts describing an event, and the hand-off to the
// desktop's calendar application.
#pragma once

#include "calendar/CalendarEvent.h"
#include "calendar/LocalCalendar.h"

#include <QColor>
#include <QDateTime>
#include <QString>

namespace velmora {

class CalendarAppOpener;

namespace CalendarApp {

QColor red();

// "9:00 AM – 10:00 AM", or "All day", followed by " · " and the location when there is one.
QString timeAndPlace(const CalendarEvent& event, const LocalCalendar& calendar);

// The title, " · ", the abbreviated weekday and a space when a timed event starts on
// another day than `today`, then timeAndPlace.
QString detail(const CalendarEvent& event, const QDateTime& today, const LocalCalendar& calendar);

// Opens the desktop's calendar application on the event where the application can be
// told which, else the application alone; does nothing when there is none.
void open(const CalendarEvent& event, CalendarAppOpener& opener);

} // namespace CalendarApp

} // namespace velmora
