// One dropped item: a file URL, or data in one or more MIME types.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;

namespace velmora {

struct ItemProvider {
    // Set when the item is a file on this machine.
    std::optional<QUrl> fileURL;
    // The MIME types the item's data comes in, in the order the source offered them.
    QStringList registeredTypes;
    QHash<QString, QByteArray> data;
    std::optional<QString> suggestedName;

    bool operator==(const ItemProvider&) const = default;

    // The items of a drop: one per local file URL; without any, one item holding the
    // drop's data types. File URLs that name another host are left out.
    static std::vector<ItemProvider> fromMimeData(const QMimeData& mime);

    // Writes the data of `type` into a temporary file and calls `use` with its path
    // while the file exists. False (and `use` not called) when there is no such data
    // or it cannot be written. Safe on any thread.
    bool loadFileRepresentation(const QString& type,
                                const std::function<void(const QString& path)>& use) const;
};

} // namespace velmora
