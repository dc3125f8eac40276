/*
 * Finds a link's service by comparing its host with a fixed table in order and taking the first
 * match, and supplies the name shown for each service.
 */
#include "calendar/MeetingService.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

// In matching order; Teams has its business host first, then its consumer host.
constexpr std::array<std::pair<MeetingService, const char*>, 6> hosts{{
    {MeetingService::zoom, "zoom.us"},
    {MeetingService::meet, "meet.google.com"},
    {MeetingService::teams, "teams.microsoft.com"},
    {MeetingService::teams, "teams.live.com"},
    {MeetingService::webex, "webex.com"},
    {MeetingService::faceTime, "facetime.apple.com"},
}};

} // namespace

std::optional<MeetingService> meetingService(const QUrl& url) {
    const QString host = url.host().toLower();
    if (host.isEmpty()) return std::nullopt;
    for (const auto& [service, serviceHost] : hosts) {
        const QString known = QString::fromLatin1(serviceHost);
        // The leading dot keeps the match on a label boundary: "team.zoom.us" belongs to
        // "zoom.us", while "notzoom.us" does not.
        if (host == known || host.endsWith(u'.' + known)) return service;
    }
    return std::nullopt;
}

QString name(MeetingService service) {
    switch (service) {
    case MeetingService::zoom:
        return QStringLiteral("Zoom");
    case MeetingService::meet:
        return QStringLiteral("Meet");
    case MeetingService::teams:
        return QStringLiteral("Teams");
    case MeetingService::webex:
        return QStringLiteral("Webex");
    case MeetingService::faceTime:
        return QStringLiteral("FaceTime");
    }
    // Each enumerator returns above, so this is reached just for a value outside the enum.
    return {};
}

} // namespace velmora
