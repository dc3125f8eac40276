#include "platform/linux/SchemeHandlers.h"

#include <QDirIterator>
#include <QFile>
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
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (!line.startsWith(QLatin1String("MimeType="))) continue;
                const auto types = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
                for (const QString& type : types)
                    if (type.trimmed().toLower() == wanted) return true;
            }
        }
    }
    return false;
}

} // namespace velmora
