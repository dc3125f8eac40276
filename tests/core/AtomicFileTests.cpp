#include "core/AtomicFile.h"
#include "support/SmallFilesystem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Write functions a test swaps in: the seam's faults without a full disk.
int writeCalls = 0;
ssize_t halfThenFull(int fd, const void* data, size_t size) {
    if (writeCalls++ == 0) return ::write(fd, data, size / 2);
    errno = ENOSPC;
    return -1;
}
ssize_t takesNothing(int, const void*, size_t) {
    return 0;
}
ssize_t ioError(int, const void*, size_t) {
    errno = EIO;
    return -1;
}
ssize_t interruptedOnce(int fd, const void* data, size_t size) {
    if (writeCalls++ == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, std::min<size_t>(size, 7)); // short pieces, all taken
}

} // namespace

TEST(AtomicFileTest, AFullDiskNeverReplacesTheOldFile) {
    test::SmallFilesystem disk(test::home() + "/disk");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const QString path = disk.folder() + "/settings.json";
    const QString fresh = disk.folder() + "/fresh.json";
    put(path, "{\"kept\": true}\n");
    struct Case {
        const char* name;
        qint64 room; // bytes left free
        qint64 size; // bytes written
    };
    for (const Case& c : {Case{"no room at all", 0, 100}, Case{"short write", 8192, 200'000}}) {
        SCOPED_TRACE(c.name);
        disk.fill(c.room);
        const auto result = writeFileAtomically(path, QByteArray(c.size, 'n'));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), qt_error_string(ENOSPC));
        EXPECT_EQ(contents(path), "{\"kept\": true}\n");
        EXPECT_FALSE(writeFileAtomically(fresh, QByteArray(c.size, 'n')));
        EXPECT_FALSE(QFile::exists(fresh)) << "a file that was not there stays away";
        EXPECT_EQ(entries(disk.folder()), (QStringList{".filler", "settings.json"}))
            << "no temporary file is left behind";
        QFile::remove(disk.folder() + "/.filler");
    }
    ASSERT_TRUE(writeFileAtomically(path, "{\"new\": 1}\n")) << "with room again, it writes";
    EXPECT_EQ(contents(path), "{\"new\": 1}\n");
}

TEST(AtomicFileTest, AFailingWriteCancelsTheReplacement) {
    const QString path = test::home() + "/file.txt";
    put(path, "old");
    const QByteArray meant(10'000, 'x');
    struct Case {
        const char* name;
        FileWriteFunction write;
        int error;
    };
    for (const Case& c : {Case{"half written, then a full disk", halfThenFull, ENOSPC},
                          Case{"a write that takes nothing", takesNothing, ENOSPC},
                          Case{"an I/O error", ioError, EIO}}) {
        SCOPED_TRACE(c.name);
        writeCalls = 0;
        ScopedFileWriteFunction seam(c.write);
        const auto result = writeFileAtomically(path, meant);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), qt_error_string(c.error));
        EXPECT_EQ(contents(path), "old");
        EXPECT_EQ(entries(test::home()), QStringList{"file.txt"});
    }
    writeCalls = 0;
    ScopedFileWriteFunction seam(interruptedOnce);
    ASSERT_TRUE(writeFileAtomically(path, meant)) << "interruptions and short writes go on";
    EXPECT_EQ(contents(path), meant);
}

TEST(AtomicFileTest, WritesThroughALinkAndKeepsTheMode) {
    const QString target = test::home() + "/real/settings.json";
    const QString link = test::home() + "/settings.json";
    QDir().mkpath(test::home() + "/real");
    put(target, "old");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_TRUE(writeFileAtomically(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "new");
    struct stat info {};
    ::stat(QFile::encodeName(target).constData(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const QString secret = test::home() + "/secret";
    ASSERT_TRUE(writeFileAtomically(secret, "s", {.mode = 0600}));
    ::stat(QFile::encodeName(secret).constData(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(AtomicFileTest, ACopyOntoAFullDiskKeepsTheOldCopy) {
    test::SmallFilesystem disk(test::home() + "/disk", "1m");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const QString source = test::home() + "/program";
    put(source, QByteArray(300'000, 'p'));
    const QString copy = disk.folder() + "/program";
    put(copy, "older copy");
    disk.fill(16384);
    EXPECT_FALSE(copyFileAtomically(source, copy));
    EXPECT_EQ(contents(copy), "older copy");
    QFile::remove(disk.folder() + "/.filler");
    ASSERT_TRUE(copyFileAtomically(source, copy));
    EXPECT_EQ(contents(copy), contents(source));
}
