// A small filesystem of its own (a tmpfs) on a folder, for tests of what happens when a
// disk is full: fill() takes every free byte. Mounting needs root (the tests run as
// root); where it is refused, mounted() is false and reason() says why, for GTEST_SKIP.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace velmora::test {

class SmallFilesystem {
public:
    // Mounts a tmpfs of `size` (mount's syntax, "64k") on `folder`, made if missing.
    explicit SmallFilesystem(QString folder, const char* size = "64k")
        : m_folder(std::move(folder)) {
        QDir().mkpath(m_folder);
        const QByteArray options = QByteArray("size=") + size;
        if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0,
                    options.constData()) == 0)
            m_mounted = true;
        else
            m_reason = QStringLiteral("mounting a tmpfs on %1 was refused (%2); a full disk "
                                      "cannot be made here")
                           .arg(m_folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallFilesystem() {
        if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool mounted() const { return m_mounted; }
    std::string reason() const { return m_reason.toStdString(); }
    const QString& folder() const { return m_folder; }

    // Makes the filesystem read-only, for writes that the system refuses (EROFS) even to
    // root.
    bool remountReadOnly() {
        return m_mounted && ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs",
                                    MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // Writes a filler file until the filesystem refuses more; `leave` bytes are given back
    // by cutting the filler short (roughly: tmpfs counts whole pages).
    void fill(qint64 leave = 0) {
        const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/.filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const QByteArray block(4096, 'f');
        qint64 total = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            if (n <= 0) break;
            total += n;
        }
        if (leave > 0) (void)::ftruncate(fd, std::max<qint64>(0, total - leave));
        ::close(fd);
    }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace velmora::test
