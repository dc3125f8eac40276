/*
 * Turns file URLs into decoded paths; localFilePath rejects unsuitable URLs, while
 * standardizedPath tidies whatever path it gets.
 */
#include "platform/LocalFile.h"

#include <QDir>

namespace velmora {

std::optional<QString> localFilePath(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String("file")) return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    // The path is already decoded, so a %00 in the URL is caught here as a null character.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) return std::nullopt;
    return path;
}

QString standardizedPath(const QUrl& url) {
    return QDir::cleanPath(url.path(QUrl::FullyDecoded));
}

} // namespace velmora
