#include "platform/linux/PathBookmarkCodec.h"

#include "platform/LocalFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>

namespace velmora {

namespace {

const QByteArray magic = QByteArrayLiteral("velmora-bookmark/1\n");

bool isCleanAbsolutePath(const QString& path) {
    return !path.isEmpty() && QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path &&
           !path.contains(QChar(0));
}

// Asked of the mount table directly: the list of mounted volumes leaves out network,
// ZFS and other volumes whose device is no path, which would then look unmounted.
bool isMounted(const QString& root) {
    const QStorageInfo volume(root);
    return volume.isValid() && volume.rootPath() == root;
}

} // namespace

QByteArray PathBookmarkCodec::encode(const QString& path, const QString& volumeRoot) {
    const QJsonObject object{{"path", path}, {"volume", volumeRoot}};
    return magic + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> PathBookmarkCodec::bookmarkData(const QUrl& url) const {
    const std::optional<QString> path = localFilePath(url);
    if (!path) return std::nullopt;
    const QString clean = QDir::cleanPath(*path);
    const QFileInfo info(clean);
    // Like any bookmark, one can only be made for something that exists.
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    const QStorageInfo volume(info.isSymLink() ? info.absolutePath() : clean);
    return encode(clean, volume.isValid() ? volume.rootPath() : QStringLiteral("/"));
}

std::expected<QUrl, BookmarkError> PathBookmarkCodec::resolve(const QByteArray& data) const {
    if (!data.startsWith(magic)) return std::unexpected(BookmarkError::unreadable);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.mid(magic.size()), &error);
    const QJsonObject object = document.object();
    const QString path = object.value("path").toString();
    const QString volume = object.value("volume").toString();
    if (error.error != QJsonParseError::NoError || !isCleanAbsolutePath(path) ||
        !isCleanAbsolutePath(volume))
        return std::unexpected(BookmarkError::unreadable);
    if (!QFileInfo::exists(path) && !isMounted(volume))
        return std::unexpected(BookmarkError::volumeUnavailable);
    return QUrl::fromLocalFile(path);
}

} // namespace velmora
