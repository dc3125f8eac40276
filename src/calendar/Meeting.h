// The meeting that the notch alerts for (MeetingAlerts::Meeting): carried by the
// meeting activity and the bubble.
#pragma once

#include "calendar/LocalCalendar.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

struct CalendarEvent;

struct Meeting {
    // The calendar event's identifier; a meeting is identified by it.
    QString id;
    QString title;
    QDateTime start;
    QDateTime end;
    // The event's calendar colour.
    QColor color;
    // The video-call link found in the event.
    std::optional<QUrl> joinURL;

    bool operator==(const Meeting&) const = default;

    static Meeting from(const CalendarEvent& event);

    // "9:00 AM – 9:30 AM", followed by " · Zoom" when the link is a known service's.
    QString subtitle(const LocalCalendar& calendar = LocalCalendar::current()) const;
};

} // namespace velmora
