#pragma once

#include "platform/BookmarkCodec.h"

#include <QString>

namespace velmora {

// Bookmarks over the file's absolute path. Each one also names the mount point of the
// volume that held the file, so that a file on a volume that is not mounted now can be
// told apart from a file that is gone.
class PathBookmarkCodec final : public BookmarkCodec {
public:
    std::optional<QByteArray> bookmarkData(const QUrl& url) const override;
    std::expected<QUrl, BookmarkError> resolve(const QByteArray& data) const override;

    // The bytes of a bookmark for `path` on the volume mounted at `volumeRoot`.
    static QByteArray encode(const QString& path, const QString& volumeRoot);
};

} // namespace velmora
