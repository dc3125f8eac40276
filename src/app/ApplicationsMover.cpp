#include "app/ApplicationsMover.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::ApplicationsMover {

bool offerIfNeeded() {
    return false;
}

namespace {

QString standardized(QString path, const QString& home) {
    if (path == u"~" || path.startsWith(u"~/")) path = home + path.mid(1);
    return QDir::cleanPath(path);
}

} // namespace

bool isInApplicationsFolder(const QString& bundlePath, const QString& home) {
    const QString path = standardized(bundlePath, home);
    return path.startsWith(u"/Applications/") ||
           path.startsWith(QDir::cleanPath(home) + QStringLiteral("/Applications/")) ||
           bundlePath.startsWith(u"/Applications/");
}

QString temporaryPath(const QString& destination) {
    const QFileInfo info(destination);
    return info.path() + QStringLiteral("/.") + info.completeBaseName() +
           QStringLiteral("-moving.app");
}

} // namespace velmora::ApplicationsMover
