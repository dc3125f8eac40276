// The keys of a desktop entry's [Desktop Entry] group, as other programs (and the user)
// left the file: read only from a regular file, and only up to a ceiling.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velmora {

using DesktopEntryGroup = QList<std::pair<QString, QString>>;

// The group's lines as key and value, each trimmed, in the file's order (a key may come
// more than once); lines without '=' are left out. Nothing when the file cannot be
// opened, is not a regular file (a FIFO or a device would hold the reader), or is larger
// than `limit` bytes.
std::optional<DesktopEntryGroup> desktopEntryGroup(const QString& path, qint64 limit);

// Every group of a file in the same format (an icon theme's index.theme too), by name, read
// the same way.
std::optional<QHash<QString, DesktopEntryGroup>> desktopFileGroups(const QString& path,
                                                                   qint64 limit);

// The first value of `key` in `group`, or empty.
QString valueOf(const DesktopEntryGroup& group, QStringView key);

} // namespace velmora
