#pragma once

#include "platform/BookmarkCodec.h"

#include <QSet>
#include <QString>

namespace velmora::test {

// Bookmarks that are "fake:" and the path. Paths listed in `unmounted` resolve as on a
// volume that is not mounted; paths in `uncreatable` get no bookmark.
class FakeBookmarkCodec final : public BookmarkCodec {
public:
    QSet<QString> unmounted;
    QSet<QString> uncreatable;

    static QByteArray encode(const QString& path) { return "fake:" + path.toUtf8(); }

    std::optional<QByteArray> bookmarkData(const QUrl& url) const override {
        if (!url.isLocalFile() || uncreatable.contains(url.toLocalFile())) return std::nullopt;
        return encode(url.toLocalFile());
    }
    std::expected<QUrl, BookmarkError> resolve(const QByteArray& data) const override {
        if (!data.startsWith("fake:")) return std::unexpected(BookmarkError::unreadable);
        const QString path = QString::fromUtf8(data.mid(5));
        if (unmounted.contains(path)) return std::unexpected(BookmarkError::volumeUnavailable);
        return QUrl::fromLocalFile(path);
    }
};

} // namespace velmora::test
