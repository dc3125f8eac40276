/*
 * Parses desktop-entry style files into groups of key and value pairs. desktopFileGroups() does
 * the bounded read and the parsing, desktopEntryGroup() picks one group from its result, and
 * valueOf() looks up a key in such a group.
 */
#include "platform/linux/DesktopEntryFile.h"

#include "core/BoundedRead.h"

#include <QFile>

namespace velmora {

std::optional<QHash<QString, DesktopEntryGroup>> desktopFileGroups(const QString& path,
                                                                   qint64 limit) {
    QFile file;
    if (!openRegularFile(file, path)) return std::nullopt;
    const auto contents = readBounded(file, limit);
    if (!contents) return std::nullopt;
    QHash<QString, DesktopEntryGroup> groups;
    DesktopEntryGroup* current = nullptr;
    for (const QByteArray& raw : contents->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            // Adding a group may move the others in the hash, but `current` is replaced in the
            // same step. After a header without "]", lines are skipped until the next header.
            current = line.endsWith(u']') ? &groups[line.mid(1, line.size() - 2)] : nullptr;
            continue;
        }
        if (!current) continue;
        const qsizetype equals = line.indexOf(u'=');
        // Splits at the first "=", so "Exec=env A=1 app" keeps "env A=1 app" as its value.
        if (equals >= 0)
            current->emplace_back(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return groups;
}

std::optional<DesktopEntryGroup> desktopEntryGroup(const QString& path, qint64 limit) {
    const auto groups = desktopFileGroups(path, limit);
    if (!groups) return std::nullopt;
    // A readable file without this group gives an empty list, not nullopt.
    return groups->value(QStringLiteral("Desktop Entry"));
}

QString valueOf(const DesktopEntryGroup& group, QStringView key) {
    for (const auto& [name, value] : group)
        if (name == key) return value;
    return {};
}

} // namespace velmora
