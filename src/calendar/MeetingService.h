// The video-call services whose links count as a meeting's join link.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

enum class MeetingService { zoom, meet, teams, webex, faceTime };

// The service whose host the URL has: the service host itself or a subdomain of it,
// compared in lower case. None for any other host or a URL without one.
std::optional<MeetingService> meetingService(const QUrl& url);
// The display name: "Zoom", "Meet", "Teams", "Webex", "FaceTime".
QString name(MeetingService service);

} // namespace velmora
