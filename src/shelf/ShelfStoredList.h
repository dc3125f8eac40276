// The shelf's persisted list: UTF-8 JSON, an array of {"bookmark": Base64, "owned": Bool}.
#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace velmora {

struct ShelfStoredList {
    struct Stored {
        QByteArray bookmark;
        bool owned = false;
        bool operator==(const Stored&) const = default;
    };

    std::vector<Stored> entries;
    // Elements that were not well-formed records and were skipped.
    int skipped = 0;

    // None when the data is not a JSON array at all.
    static std::optional<ShelfStoredList> decode(const QByteArray& data);
    static QByteArray encode(const std::vector<Stored>& entries);
};

} // namespace velmora
