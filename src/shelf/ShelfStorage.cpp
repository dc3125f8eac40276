/*
 * Creates and deletes the one-file folders that hold the shelf's own copies. Copying a file and
 * writing bytes both make a new folder first, fill it, and drop it again if filling fails, so a
 * caller gets a URL only after the file was written. Deletion works back from the file's path to
 * its folder and goes ahead only if the storage folder is that folder's direct parent.
 */
#include "shelf/ShelfStorage.h"

#include "core/Log.h"
#include "core/SafeRemoval.h"
#include "platform/LocalFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace velmora {

std::optional<QString> ShelfStorage::makeOwnedFolder(const QString& storage) {
    QDir().mkpath(storage);
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QDir dir(storage);
    // The result of mkpath needs no check: without the storage folder mkdir fails too. mkdir also
    // fails on an existing name, so two copies never share a folder.
    if (!dir.mkdir(name)) return std::nullopt;
    return dir.filePath(name);
}

std::optional<QString> ShelfStorage::plainFileName(const QString& name) {
    const QString last = name.section(QLatin1Char('/'), -1);
    // "docs/" ends in an empty component and gives none. A null character would cut the name short
    // in system calls.
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..") ||
        last.contains(QChar(0)))
        return std::nullopt;
    return last;
}

QString ShelfStorage::copyName(const QString& source, const std::optional<QString>& suggestedName) {
    const QFileInfo info(source);
    const std::optional<QString> suggested =
        suggestedName ? plainFileName(*suggestedName) : std::nullopt;
    if (!suggested) return info.fileName();
    const QString extension = info.suffix();
    // For photo.jpg, "Trip/Beach" becomes "Beach.jpg" and "Beach.JPG" becomes "Beach.JPG.jpg".
    // Only the part after the source's last dot counts: "x" for a.tar.gz becomes "x.gz".
    if (!extension.isEmpty() && !suggested->endsWith(QLatin1Char('.') + extension))
        return *suggested + QLatin1Char('.') + extension;
    return *suggested;
}

std::optional<QUrl> ShelfStorage::copyIntoStorage(const QString& source, const QString& storage,
                                                  const std::optional<QString>& suggestedName) {
    const std::optional<QString> folder = makeOwnedFolder(storage);
    if (!folder) return std::nullopt;
    const QString target = QDir(*folder).filePath(copyName(source, suggestedName));
    if (!QFile::copy(source, target)) {
        removeEntry(*folder);
        return std::nullopt;
    }
    return QUrl::fromLocalFile(target);
}

std::optional<QUrl> ShelfStorage::write(const QByteArray& data, const QString& name,
                                        const QString& storage) {
    const std::optional<QString> folder = makeOwnedFolder(storage);
    if (!folder) return std::nullopt;
    QFile file(QDir(*folder).filePath(name));
    // QFile buffers, so a full disk may show only at the flush.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush()) {
        file.close();
        removeEntry(*folder);
        return std::nullopt;
    }
    return QUrl::fromLocalFile(file.fileName());
}

void ShelfStorage::removeOwnedFolder(const QUrl& url, const QString& storage) {
    const QString folder = QFileInfo(standardizedPath(url)).path();
    // With storage /s, the file /s/U/a.pdf removes /s/U; for /s/a.pdf the folder is /s itself,
    // whose parent is not /s, so nothing is removed.
    if (QFileInfo(folder).path() == QDir::cleanPath(storage)) removeEntry(folder);
}

bool ShelfStorage::removeWrittenCopy(const QString& path, const QString& storage) {
    const QFileInfo file(QDir::cleanPath(path));
    const QString folder = file.path();
    const QFileInfo folderInfo(folder);
    // exists() follows links, so isSymLink() is needed to keep a dangling link from counting as a
    // folder that is gone.
    if (!folderInfo.exists() && !folderInfo.isSymLink()) return true;
    if (folderInfo.path() != QDir::cleanPath(storage) ||
        QUuid::fromString(folderInfo.fileName()).isNull() || folderInfo.isSymLink() ||
        !folderInfo.isDir())
        return false;
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                       QDir::Hidden | QDir::System);
    // An empty folder passes and is simply removed; hidden entries count as content.
    if (!entries.isEmpty() && entries != QStringList{file.fileName()}) return false;
    if (!entries.isEmpty() &&
        (file.isSymLink() || !file.isFile() || !QFile::remove(file.filePath())))
        return false;
    // Not recursive: whatever appeared meanwhile keeps the folder.
    return QDir().rmdir(folder);
}

void ShelfStorage::removeEntry(const QString& path) {
    // A link is removed as a link: what it points to is not ours.
    if (auto removed = removeTree(path); !removed)
        qCWarning(lcShelf).noquote() << "A shelf copy was not removed in full:"
                                     << redacted(removed.error().path)
                                     << "(" + removed.error().reason + ")";
}

} // namespace velmora
