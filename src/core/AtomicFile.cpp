#include "core/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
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

QString temporaryName(const QString& target) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = target + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name +=
            QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return name;
}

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
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return std::unexpected(source.errorString());
    AtomicWriteOptions effective = options;
    struct stat info {};
    if (!effective.mode && ::fstat(source.handle(), &info) == 0)
        effective.mode = info.st_mode & 07777;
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
