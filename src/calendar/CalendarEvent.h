// One calendar event as every calendar view and the meeting alerts see it: a plain
// value copied out of the calendar database during a refresh.
#pragma once

#include "calendar/LocalCalendar.h"
#include "platform/CalendarAppOpener.h"
#include "platform/CalendarStore.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

struct CalendarEvent {
    // Names this occurrence: the database's identifier of the event, with the
    // occurrence's recurrence id for an event that repeats.
    QString id;
    QString title;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    QColor color;
    std::optional<QString> location;
    std::optional<QUrl> joinURL;

    bool operator==(const CalendarEvent&) const = default;

    // The record of one occurrence fetched from the store.
    static CalendarEvent from(const CalendarStore::Item& item);

    // Where the database keeps this occurrence, read back from `id`: the calendar and the
    // event's uid joined by "/", then "#" and the recurrence id for one occurrence of a
    // repeating event. None for an identifier the store did not give (a generated one).
    std::optional<CalendarEventLocation> storedAt() const;

    // Whether the event overlaps the calendar day that contains `date`.
    bool falls(const QDateTime& date, const LocalCalendar& calendar) const;

    // The event order: all-day events first, then the earlier start. Sort with a
    // stable sort so that equal events keep their order.
    static bool precedes(const CalendarEvent& a, const CalendarEvent& b);
    static void sort(QList<CalendarEvent>& events);
};

// The first http or https link in the texts that points to a known video-call
// service; the texts are joined line by line in the order given, absent ones left out.
std::optional<QUrl> joinLink(const QList<std::optional<QString>>& texts);

} // namespace velmora
