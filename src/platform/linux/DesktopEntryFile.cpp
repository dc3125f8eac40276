#include "platform/linux/DesktopEntryFile.h"

#include "core/BoundedRead.h"

#include <QFile>

namespace velmora {

std::optional<DesktopEntryGroup> desktopEntryGroup(const QString& path, qint64 limit) {
    QFile file;
    if (!openRegularFile(file, path)) return std::nullopt;
    const auto contents = readBounded(file, limit);
    if (!contents) return std::nullopt;
    DesktopEntryGroup group;
    bool inEntry = false;
    for (const QByteArray& raw : contents->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0)
            group.emplace_back(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return group;
}

} // namespace velmora
