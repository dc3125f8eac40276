// Bookmarks: small byte strings that remember where a file is, stored with the shelf.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <expected>
#include <optional>

namespace velmora {

enum class BookmarkError {
    // The data is not a bookmark this codec can read.
    unreadable,
    // The bookmark points into a volume that is not mounted now: the file may come back.
    volumeUnavailable,
};

class BookmarkCodec {
public:
    virtual ~BookmarkCodec() = default;
    // The bookmark of a file URL; none when the URL is not an absolute local file.
    virtual std::optional<QByteArray> bookmarkData(const QUrl& url) const = 0;
    // The file URL a bookmark names. Whether the file still exists is the caller's check.
    virtual std::expected<QUrl, BookmarkError> resolve(const QByteArray& data) const = 0;
};

} // namespace velmora
