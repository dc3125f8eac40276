// The meeting that the notch alerts for (MeetingAlerts::Meeting once the alert engine
// exists): carried by the meeting activity and the bubble.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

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
};

} // namespace velmora
