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
        QDirIterator entries(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            QFile file(entries.next());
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
