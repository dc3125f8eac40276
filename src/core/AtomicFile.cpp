#include "core/AtomicFile.h"

#include "core/BoundedRead.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

std::atomic<FileWriteFunction> writeFunction{&::write};

std::unexpected<QString> failure(int error) {
    return std::unexpected(qt_error_string(error));
}

// The file a write to `path` lands in: the end of its chain of symbolic links.
QString resolved(const QString& path) {
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

constexpr QByteArrayView marker = ".velmora-partial-";
constexpr int randomLength = 6;
constexpr qsizetype nameMax = 255;

// ".<name>" cut to leave room for the marker, the process id and the random part within
// the longest name a folder holds: a long target name still gets a temporary file, and
// the same cut finds it again.
QByteArray stemOf(const QByteArray& name) {
    constexpr qsizetype room = nameMax - 1 - marker.size() - 10 - 1 - randomLength;
    qsizetype length = std::min(name.size(), room);
    // Not inside a UTF-8 sequence.
    while (length > 0 && length < name.size() && (uchar(name[length]) & 0xC0) == 0x80)
        --length;
    return '.' + name.left(length);
}

QByteArray temporaryFileName(const QByteArray& name) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray result = stemOf(name) + marker.toByteArray() +
                        QByteArray::number(qint64(::getpid())) + '-';
    for (int i = 0; i < randomLength; ++i)
        result += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return result;
}

QString temporaryName(const QString& target) {
    const QFileInfo info(target);
    return info.absolutePath() + QLatin1Char('/') +
           QFile::decodeName(temporaryFileName(QFile::encodeName(info.fileName())));
}

bool isAsciiAlphanumeric(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The writer's process id when `name` is a temporary file's name ("<stem><marker><pid>-
// XXXXXX") whose stem is `stem` (any stem when empty).
std::optional<pid_t> writerOf(QByteArrayView name, QByteArrayView stem) {
    if (name.size() < 1 + marker.size() + 2 + randomLength || name.front() != '.')
        return std::nullopt;
    const QByteArrayView random = name.last(randomLength);
    if (!std::all_of(random.begin(), random.end(), isAsciiAlphanumeric)) return std::nullopt;
    const QByteArrayView head = name.first(name.size() - randomLength);
    if (head.back() != '-') return std::nullopt;
    const qsizetype at = QByteArray::fromRawData(head.data(), head.size()).lastIndexOf(marker);
    if (at < 1) return std::nullopt;
    if (!stem.isEmpty() && head.first(at) != stem) return std::nullopt;
    const QByteArrayView digits = head.sliced(at + marker.size()).chopped(1);
    if (digits.isEmpty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = QByteArray(digits.data(), digits.size()).toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return pid_t(pid);
}

// A writer that still runs may be writing its temporary file right now: this process
// (another thread of it) or another one (a second copy of the app, the installer).
bool runs(pid_t pid) {
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH;
}

QStringList removeLeftovers(const QString& folder, QByteArrayView stem) {
    QStringList removed;
    const QByteArray encoded = QFile::encodeName(folder);
    DIR* directory = ::opendir(encoded.constData());
    if (!directory) return removed;
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArrayView name(entry->d_name);
        const std::optional<pid_t> writer = writerOf(name, stem);
        if (!writer || runs(*writer)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != user)
            continue;
        if (::unlinkat(::dirfd(directory), entry->d_name, 0) == 0)
            removed << QDir(folder).filePath(QFile::decodeName(entry->d_name));
    }
    ::closedir(directory);
    for (const QString& path : removed)
        qCInfo(lcApp) << "Removed" << path << "left by an interrupted write";
    return removed;
}

} // namespace

QStringList removeInterruptedWrites(const QString& path) {
    const QFileInfo info(path);
    return removeLeftovers(info.absolutePath(), stemOf(QFile::encodeName(info.fileName())));
}

QStringList removeInterruptedWritesIn(const QString& folder) {
    return removeLeftovers(folder, {});
}

namespace {

// An open temporary file beside the target, removed unless it was put in place.
class Temporary {
public:
    explicit Temporary(QString target)
        : m_target(std::move(target)) {}
    ~Temporary() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_path.isEmpty()) ::unlink(QFile::encodeName(m_path).constData());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    std::expected<void, QString> open(const AtomicWriteOptions& options) {
        removeInterruptedWrites(m_target);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString path = temporaryName(m_target);
            m_fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0) {
                m_path = path;
                break;
            }
            if (errno != EEXIST) return failure(errno);
        }
        if (m_fd < 0) return failure(EEXIST);
        struct stat existing {};
        std::optional<mode_t> mode = options.mode;
        if (!mode && ::stat(QFile::encodeName(m_target).constData(), &existing) == 0)
            mode = existing.st_mode & 07777;
        if (mode && ::fchmod(m_fd, *mode) != 0) return failure(errno);
        return {};
    }

    // Every byte, or the error that stopped them; a write that takes nothing is a
    // full disk.
    std::expected<void, QString> write(const char* data, qint64 size) {
        const FileWriteFunction function = writeFunction.load();
        while (size > 0) {
            const ssize_t n = function(m_fd, data, size_t(size));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failure(errno);
            if (n == 0) return failure(ENOSPC);
            data += n;
            size -= n;
            m_written += n;
        }
        return {};
    }

    // Syncs, checks that the file holds what was written, closes it and puts it in place.
    std::expected<void, QString> commit() {
        if (::fsync(m_fd) != 0 && errno != EINVAL && errno != ENOTSUP) return failure(errno);
        struct stat written {};
        if (::fstat(m_fd, &written) != 0) return failure(errno);
        if (written.st_size != m_written) return failure(EIO);
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) return failure(errno);
        if (::rename(QFile::encodeName(m_path).constData(),
                     QFile::encodeName(m_target).constData()) != 0)
            return failure(errno);
        m_path.clear();
        // The rename itself reaches the disk with its folder.
        const int folder = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return {};
    }

private:
    QString m_target;
    QString m_path;
    int m_fd = -1;
    qint64 m_written = 0;
};

} // namespace

std::expected<void, QString> writeFileAtomically(const QString& path, QByteArrayView bytes,
                                                 const AtomicWriteOptions& options) {
    Temporary file(resolved(path));
    if (auto opened = file.open(options); !opened) return opened;
    if (auto written = file.write(bytes.data(), bytes.size()); !written) return written;
    return file.commit();
}

std::expected<void, QString> copyFileAtomically(const QString& from, const QString& to,
                                                const AtomicWriteOptions& options) {
    // Regular files only: a FIFO in the source's place would hold the copy for good.
    QFile source;
    struct stat info {};
    if (auto opened = openRegular(source, from, info); !opened)
        return std::unexpected(opened.error());
    AtomicWriteOptions effective = options;
    if (!effective.mode) effective.mode = info.st_mode & 07777;
    Temporary file(resolved(to));
    if (auto opened = file.open(effective); !opened) return opened;
    QByteArray piece(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(piece.data(), piece.size());
        if (n < 0) return std::unexpected(source.errorString());
        if (n == 0) break;
        if (auto written = file.write(piece.constData(), n); !written) return written;
    }
    return file.commit();
}

ScopedFileWriteFunction::ScopedFileWriteFunction(FileWriteFunction function)
    : m_previous(writeFunction.exchange(function)) {}

ScopedFileWriteFunction::~ScopedFileWriteFunction() {
    writeFunction.store(m_previous);
}

} // namespace velmora
