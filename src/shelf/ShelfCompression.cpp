// Packing shelf items into one zip archive that joins the shelf.
#include "shelf/ShelfStore.h"

#include "app/MainThread.h"
#include "platform/LocalFile.h"
#include "shelf/ShelfStorage.h"
#include "shelf/ZipWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <filesystem>

namespace velmora {

namespace {

QString newUuidName() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// notes.txt, then "notes 2.txt", "notes 3.txt"; Folder, then "Folder 2".
QString stagingName(const QString& fileName, const QSet<QString>& taken) {
    if (!taken.contains(fileName)) return fileName;
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName().isEmpty() ? fileName : info.completeBaseName();
    const QString extension = info.completeBaseName().isEmpty() ? QString() : info.suffix();
    for (int k = 2;; ++k) {
        QString name = base + QLatin1Char(' ') + QString::number(k);
        if (!extension.isEmpty()) name += QLatin1Char('.') + extension;
        if (!taken.contains(name)) return name;
    }
}

// Copies files and folders as they are: folders with everything in them, links as links.
bool copyItem(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::copy(
        QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
        error);
    return !error;
}

std::optional<QString> stage(const QList<QUrl>& urls, const QString& staging) {
    if (!QDir().mkpath(staging)) return std::nullopt;
    QSet<QString> taken;
    QString last;
    for (const QUrl& url : urls) {
        const std::optional<QString> path = localFilePath(url);
        if (!path) return std::nullopt;
        const QString name = stagingName(QFileInfo(standardizedPath(url)).fileName(), taken);
        taken.insert(name);
        last = QDir(staging).filePath(name);
        if (!copyItem(*path, last)) return std::nullopt;
    }
    return urls.size() == 1 ? last : staging;
}

} // namespace

QString ShelfStore::archiveName(const QList<QUrl>& urls) {
    if (urls.size() == 1) {
        const QFileInfo info(standardizedPath(urls.first()));
        const QString name = info.fileName();
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        return dot > 0 ? name.left(dot) : name;
    }
    return QStringLiteral("Shelf (%1 files)").arg(urls.size());
}

std::optional<QUrl> ShelfStore::zip(const QList<QUrl>& urls, const QString& name,
                                    const QString& storage) {
    const std::optional<QString> plainName = ShelfStorage::plainFileName(name);
    if (urls.isEmpty() || !plainName) return std::nullopt;
    const QString work = QDir(QDir::tempPath()).filePath(newUuidName());
    const QString output = QDir(storage).filePath(newUuidName());
    const QString archive = QDir(output).filePath(*plainName + QStringLiteral(".zip"));
    const std::optional<QString> source = stage(urls, QDir(work).filePath(*plainName));
    const bool made = source && QDir().mkpath(output) && ZipWriter::write(*source, archive);
    QDir(work).removeRecursively();
    if (!made) {
        QDir(output).removeRecursively();
        return std::nullopt;
    }
    return QUrl::fromLocalFile(archive);
}

void ShelfStore::compress(const std::vector<ShelfItem>& items, std::function<void()> done) {
    QList<QUrl> urls;
    for (const ShelfItem& item : items)
        urls << item.url;
    if (urls.isEmpty()) {
        if (done) done();
        return;
    }
    std::weak_ptr<int> alive = m_life;
    QThreadPool::globalInstance()->start(
        [this, alive, urls, name = archiveName(urls), storage = m_storage, done = std::move(done)] {
            const std::optional<QUrl> archive = zip(urls, name, storage);
            postToMain([this, alive, archive, done] {
                if (!alive.expired() && archive) add(QList<QUrl>{*archive}, true);
                if (done) done();
            });
        });
}

} // namespace velmora
