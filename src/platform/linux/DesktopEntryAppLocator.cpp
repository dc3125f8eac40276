#include "platform/linux/DesktopEntryAppLocator.h"

#include <QStandardPaths>

namespace velmora {

std::optional<QUrl> DesktopEntryAppLocator::applicationURL(const QString& bundleIdentifier) const {
    // An identifier with a path separator would reach outside the applications folders.
    if (bundleIdentifier.isEmpty() || bundleIdentifier.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                bundleIdentifier + QStringLiteral(".desktop"));
    if (path.isEmpty()) return std::nullopt;
    return QUrl::fromLocalFile(path);
}

} // namespace velmora
