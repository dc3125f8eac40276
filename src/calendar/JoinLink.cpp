// Finding a meeting's join link in the texts of an event. The texts come from whoever
// sent the invitation, so only http and https links whose host really is a known
// service's (the host itself or a subdomain) are taken.
#include "calendar/CalendarEvent.h"
#include "calendar/MeetingService.h"

#include <QRegularExpression>
#include <QStringList>

namespace velmora {

namespace {

// Links as a reader would see them: with a scheme, mail addresses (which have no host
// and so never count) and bare host names, which are read as https links.
const QRegularExpression& linkPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"((?<scheme>\b[a-z][a-z0-9+.\-]*://[^\s<>"'\\]+))"
            R"(|(?<mail>\bmailto:[^\s<>"'\\]+|[a-z0-9._%+\-]+@(?:[a-z0-9\-]+\.)+[a-z]{2,}))"
            R"(|(?<bare>(?<![@\\])\b(?:[a-z0-9](?:[a-z0-9\-]*[a-z0-9])?\.)+[a-z]{2,})"
            R"((?::\d+)?(?:/[^\s<>"'\\]*)?))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Sentence punctuation after a link, and a closing bracket that opens nowhere in it.
QString trimmed(QString link) {
    while (!link.isEmpty()) {
        const QChar last = link.back();
        const auto unbalanced = [&](QChar open) { return link.count(open) < link.count(last); };
        if (QStringLiteral(".,;:!?").contains(last) || (last == u')' && unbalanced(u'(')) ||
            (last == u']' && unbalanced(u'[')))
            link.chop(1);
        else
            break;
    }
    return link;
}

bool isJoinLink(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http") return false;
    return meetingService(url).has_value();
}

} // namespace

std::optional<QUrl> joinLink(const QList<std::optional<QString>>& texts) {
    QStringList present;
    for (const auto& text : texts)
        if (text) present << *text;
    const QString joined = present.join(u'\n');
    if (joined.isEmpty()) return std::nullopt;

    auto matches = linkPattern().globalMatch(joined);
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (match.hasCaptured(u"mail")) continue;
        const bool bare = match.hasCaptured(u"bare");
        const QString link = trimmed(match.captured(0));
        const QUrl url(bare ? QStringLiteral("https://") + link : link, QUrl::StrictMode);
        if (isJoinLink(url)) return url;
    }
    return std::nullopt;
}

} // namespace velmora
