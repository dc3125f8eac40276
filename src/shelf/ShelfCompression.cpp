// Packing shelf items into one zip archive that joins the shelf.
#include "shelf/ShelfStore.h"

#include "core/MainThread.h"
#include "core/SafeRemoval.h"
#include "platform/LocalFile.h"
#include "shelf/ShelfStorage.h"
#include "shelf/ZipWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

// Gives the copy the original's access and modification times (of a link itself, not
// of what it points to), as the file manager does when it copies.
bool keepTimes(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) return false;
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    return ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Copies files and folders as they are (folders with everything in them, links as
// links, with their times), except that copied folders stay writable for us: a
// read-only folder could not be filled, nor its copy removed from the work folder
// afterwards.
bool copyItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(from, error);
    if (error) return false;
    if (!fs::is_directory(status)) {
        fs::copy(from, to, fs::copy_options::copy_symlinks, error);
        return !error && keepTimes(from, to);
    }
    if (!fs::create_directory(to, error)) return false;
    fs::permissions(to, status.permissions() | fs::perms::owner_all, error);
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error))
        if (!copyItem(it->path(), to / it->path().filename())) return false;
    // Last: filling the folder changed its times.
    return !error && keepTimes(from, to);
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
        if (!copyItem(QFile::encodeName(*path).toStdString(),
                      QFile::encodeName(last).toStdString()))
            return std::nullopt;
    }
    return urls.size() == 1 ? last : staging;
}

// `path` as a folder that only this user may enter: made when missing, its mode narrowed
// when wider. None when it is anything else (a link, another user's folder).
std::optional<QString> privateFolder(const QString& path) {
    if (!QDir().mkpath(path)) return std::nullopt;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return std::nullopt;
    if ((info.st_mode & 07777) != 0700 && ::chmod(encoded.constData(), 0700) != 0)
        return std::nullopt;
    return path;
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
    // The copies keep their modes, so they are made where no other user can reach them:
    // in a folder of our own, closed to everyone else, not in the shared /tmp.
    const std::optional<QString> staging = privateFolder(stagingFolder());
    if (!staging) return std::nullopt;
    TemporaryFolder work(*staging + QStringLiteral("/XXXXXX"));
    if (!work.isValid()) return std::nullopt;
    const QString output = QDir(storage).filePath(newUuidName());
    const QString archive = QDir(output).filePath(*plainName + QStringLiteral(".zip"));
    const std::optional<QString> source = stage(urls, QDir(work.path()).filePath(*plainName));
    const bool made = source && QDir().mkpath(output) && ZipWriter::write(*source, archive);
    work.remove();
    if (!made) {
        removeTree(output);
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
