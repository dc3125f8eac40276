/*
 * Packs a file or a folder tree into a zip with libarchive, whose functions are looked up at run
 * time. The public write loads the library, opens the archive and passes the source to writeEntry,
 * then does the same for what lies below a real folder. writeEntry writes a header and lets
 * writeContents stream a regular file's bytes after it. The first failure ends the walk, and the
 * archive is still closed.
 */
#include "shelf/ZipWriter.h"
#include "core/LoadedLibrary.h"

#include "core/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>

namespace velmora {

namespace {

// libarchive (and the compression and XML libraries under it) loads when the first zip
// is made, not with the program: each library costs memory in every process that loads
// it. The calls below go through these pointers, which carry the functions' own names.
#define VELMORA_ARCHIVE_FUNCTIONS(F) \
    F(archive_entry_copy_stat) \
    F(archive_entry_free) \
    F(archive_entry_new) \
    F(archive_entry_set_size) \
    F(archive_entry_set_symlink) \
    F(archive_entry_update_pathname_utf8) \
    F(archive_write_close) \
    F(archive_write_data) \
    F(archive_write_free) \
    F(archive_write_header) \
    F(archive_write_new) \
    F(archive_write_open_filename) \
    F(archive_write_set_format_zip) \
    F(archive_write_set_options)

VELMORA_ARCHIVE_FUNCTIONS(VELMORA_LIBRARY_POINTER)

// Loads the library (the ABI of the headers here) once for the process; whether it is
// there.
bool loadArchive() {
    // A failed load is remembered too, so later calls return false without trying again.
    static const bool loaded =
        loadLibrary("libarchive.so.13", {VELMORA_ARCHIVE_FUNCTIONS(VELMORA_LIBRARY_SYMBOL)},
                    lcShelf(), "Zip archives cannot be made");
    return loaded;
}

using Archive = std::unique_ptr<archive, decltype(archive_write_free)>;
using Entry = std::unique_ptr<archive_entry, decltype(archive_entry_free)>;

bool writeContents(archive* zip, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray chunk;
    // An empty read means either the end or an error, so the file's error state decides the result
    // afterwards. 150000 bytes go out as 65536, 65536 and 18928.
    while (!(chunk = file.read(1 << 16)).isEmpty()) {
        if (archive_write_data(zip, chunk.constData(), size_t(chunk.size())) < 0) return false;
    }
    return file.error() == QFileDevice::NoError;
}

bool writeEntry(archive* zip, const QString& path, const QString& name) {
    struct stat status {};
    // lstat describes a link itself rather than its target, so a dangling link can be stored too.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return false;
    Entry entry(archive_entry_new(), archive_entry_free);
    archive_entry_copy_stat(entry.get(), &status);
    const bool isDir = S_ISDIR(status.st_mode);
    archive_entry_update_pathname_utf8(entry.get(),
                                       (isDir ? name + '/' : name).toUtf8().constData());
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        const auto target =
            std::filesystem::read_symlink(QFile::encodeName(path).toStdString(), error);
        if (error) return false;
        archive_entry_set_symlink(entry.get(), target.c_str());
    } else if (!isDir && !S_ISREG(status.st_mode)) {
        return false;
    }
    // The copied stat can give a folder or link a size of its own, but no data follows their
    // headers.
    if (!S_ISREG(status.st_mode)) archive_entry_set_size(entry.get(), 0);
    if (archive_write_header(zip, entry.get()) != ARCHIVE_OK) return false;
    return !S_ISREG(status.st_mode) || writeContents(zip, path);
}

} // namespace

bool ZipWriter::write(const QString& source, const QString& archivePath) {
    if (!loadArchive()) return false;
    Archive zip(archive_write_new(), archive_write_free);
    if (!zip || archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_set_options(zip.get(), "hdrcharset=UTF-8") != ARCHIVE_OK ||
        archive_write_open_filename(zip.get(), QFile::encodeName(archivePath).constData()) !=
            ARCHIVE_OK)
        return false;
    const QFileInfo top(source);
    const QDir parent = top.dir();
    bool ok = writeEntry(zip.get(), source, top.fileName());
    if (ok && top.isDir() && !top.isSymLink()) {
        // System also lists dangling links and special files, so they reach writeEntry, which
        // fails on a pipe or socket, instead of being left out unnoticed. Linked folders are not
        // descended into.
        QDirIterator it(source,
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (ok && it.hasNext()) {
            const QString path = it.next();
            // Names are relative to the source's parent: with the source /data/Docs,
            // /data/Docs/a.txt is stored as Docs/a.txt.
            ok = writeEntry(zip.get(), path, parent.relativeFilePath(path));
        }
    }
    // Closing stands first so that it runs even after a failure. It writes the zip's central
    // directory, so its result counts as much as the entries'.
    return archive_write_close(zip.get()) == ARCHIVE_OK && ok;
}

} // namespace velmora
