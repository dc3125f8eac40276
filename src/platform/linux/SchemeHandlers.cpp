#include "platform/linux/SchemeHandlers.h"

#include "core/BoundedRead.h"
#include "platform/linux/DesktopEntryFile.h"

#include <QDirIterator>
#include <QStandardPaths>

namespace velmora {

bool hasSchemeHandler(const QString& scheme) {
    if (scheme.isEmpty()) return false;
    const QString wanted = QStringLiteral("x-scheme-handler/") + scheme.toLower();
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        // Names are matched here, not by a name filter: a filter is a regular expression,
        // and this runs as the first-run setup opens.
        QDirIterator entries(folder, QDir::Files, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            if (!path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)) continue;
            // Read through the shared reader: regular files only, up to a ceiling, so
            // that a FIFO or a runaway file among the entries cannot hold the setup.
            const auto group = desktopEntryGroup(path, mebibyte);
            if (!group) continue;
            for (const auto& [key, value] : *group) {
                if (key != u"MimeType") continue;
                const auto types = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
                for (const QString& type : types)
                    if (type.trimmed().toLower() == wanted) return true;
            }
        }
    }
    return false;
}

} // namespace velmora
