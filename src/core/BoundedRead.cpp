/*
 * Reads files in two steps that share a QFile. openRegular() opens the path, checks the descriptor
 * it got and hands it to the QFile; readBounded() then drains an open file in pieces of up to 64
 * KiB, up to the ceiling. Failures come back as text, which the openRegularFile() forms reduce to
 * false.
 */
#include "core/BoundedRead.h"

#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

QString tooLarge(qint64 limit) {
    // A limit of 2097152 reads as "2 MiB", one of 1500 as "1500 bytes".
    if (limit % mebibyte == 0)
        return QStringLiteral("it is larger than %1 MiB").arg(limit / mebibyte);
    return QStringLiteral("it is larger than %1 bytes").arg(limit);
}

} // namespace

std::expected<QByteArray, QString> readBounded(QFile& file, qint64 limit) {
    // The size the file claims decides at once; a file that grows while it is read, or one
    // with no size (a pipe), is caught by reading no more than one byte past the limit.
    const qint64 claimed = file.isSequential() ? 0 : file.size() - file.pos();
    if (claimed > limit) return std::unexpected(tooLarge(limit));
    QByteArray bytes;
    bytes.reserve(std::max<qint64>(claimed, 0) + 1);
    constexpr qint64 chunk = 64 * 1024;
    for (;;) {
        // With a limit of 100 and 100 bytes held, room is 1: one more byte makes 101 and fails,
        // while none ends the loop.
        const qint64 room = std::min(chunk, limit + 1 - bytes.size());
        const qsizetype before = bytes.size();
        bytes.resize(before + room);
        const qint64 got = file.read(bytes.data() + before, room);
        if (got < 0) return std::unexpected(file.errorString());
        bytes.resize(before + got);
        if (bytes.size() > limit) return std::unexpected(tooLarge(limit));
        if (got == 0) break;
    }
    if (file.error() != QFileDevice::NoError) return std::unexpected(file.errorString());
    return bytes;
}

std::expected<void, QString> openRegular(QFile& file, const QString& path, struct stat& info) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // below can refuse it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(qt_error_string(errno));
    if (::fstat(fd, &info) != 0) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        return std::unexpected(qt_error_string(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(QStringLiteral("it is not a regular file"));
    }
    // Once this succeeds the QFile owns the descriptor and closes it; until then each failure path
    // must.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::unexpected(file.errorString());
    }
    return {};
}

bool openRegularFile(QFile& file, const QString& path, struct stat& info) {
    return openRegular(file, path, info).has_value();
}

bool openRegularFile(QFile& file, const QString& path) {
    struct stat info {};
    return openRegularFile(file, path, info);
}

} // namespace velmora
