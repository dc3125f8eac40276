/*
 * Composes the short texts that describe an event, with detail building on timeAndPlace, and hands
 * an event over to the desktop's calendar application.
 */
#include "calendar/CalendarApp.h"

#include "platform/CalendarAppOpener.h"

#include <QCoreApplication>

namespace velmora::CalendarApp {

QColor red() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.27f, 0.23f, 1.0f);
    return color;
}

QString timeAndPlace(const CalendarEvent& event, const LocalCalendar& calendar) {
    QString text = event.isAllDay ? QCoreApplication::translate("CalendarApp", "All day")
                                  : calendar.shortTime(event.start) + QStringLiteral(" – ") +
                                        calendar.shortTime(event.end);
    if (event.location) text += QStringLiteral(" · ") + *event.location;
    return text;
}

QString detail(const CalendarEvent& event, const QDateTime& today, const LocalCalendar& calendar) {
    QString prefix;
    // An all-day event gets no weekday, even on another day. If today is Monday, a timed event on
    // Tuesday reads "Title · Tue 9:00 AM – 10:00 AM" in an English locale.
    if (!event.isAllDay && !calendar.isSameDay(event.start, today))
        prefix = calendar.locale.dayName(calendar.local(event.start).date().dayOfWeek(),
                                         QLocale::ShortFormat) +
                 QLatin1Char(' ');
    return event.title + QStringLiteral(" · ") + prefix + timeAndPlace(event, calendar);
}

void open(const CalendarEvent& event, CalendarAppOpener& opener) {
    // An event without a stored location and one the opener could not open both fall through to
    // opening the application alone.
    if (const auto where = event.storedAt(); where && opener.openEvent(*where)) return;
    opener.openCalendarApp();
}

} // namespace velmora::CalendarApp
