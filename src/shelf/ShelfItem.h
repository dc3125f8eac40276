// One file on the shelf.
#pragma once

#include <QUrl>
#include <QUuid>

namespace velmora {

struct ShelfItem {
    // Made anew whenever the item is added or restored; never stored.
    QUuid id;
    QUrl url;
    // A copy in the shelf's storage folder, deleted when the item is removed.
    bool isOwnedCopy = false;

    bool operator==(const ShelfItem&) const = default;
};

} // namespace velmora
