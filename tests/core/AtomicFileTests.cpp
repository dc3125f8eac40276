/*
 * Checks that replacing or copying a file leaves either the old bytes or the new ones at the path,
 * and that a write which reports failure leaves no temporary file beside it. The failures come
 * from a small filesystem filled on purpose and from write functions that ScopedFileWriteFunction
 * swaps in. Two of those functions share the counter writeCalls, which has to be set back to zero
 * before each use. Forked children supply the ids of ended processes and the writes that die
 * halfway, whose leftovers a later write or a sweep must find by name.
 */
#include "core/AtomicFile.h"
#include "support/SmallFilesystem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT macros return from the function they stand in, so this has to return void, and a
// failure here ends put but not the test that called it.
void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Temporary files start with a dot, so without Hidden the checks for leftovers would pass with one
// still there. Sorting by name lets callers compare against a fixed list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Write functions a test swaps in: the seam's faults without a full disk.
int writeCalls = 0;
// The first call really stores half the bytes, so a request for 10,000 leaves 5,000 in the file
// before the second call fails.
ssize_t halfThenFull(int fd, const void* data, size_t size) {
    if (writeCalls++ == 0) return ::write(fd, data, size / 2);
    errno = ENOSPC;
    return -1;
}
// Returns 0 and leaves errno alone, so the writer gets no reason from it; the test expects ENOSPC
// for this and no endless retry.
ssize_t takesNothing(int, const void*, size_t) {
    return 0;
}
ssize_t ioError(int, const void*, size_t) {
    errno = EIO;
    return -1;
}
// After one EINTR each call takes 7 bytes at most. If the writer keeps asking for all that is
// left, 10,000 bytes need 1,429 successful calls, the last one for 4 bytes.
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
    // With no room the write fails from the start; with 8,192 bytes free, part of the 200,000 can
    // land first. Both must end the same way.
    for (const Case& c : {Case{"no room at all", 0, 100}, Case{"short write", 8192, 200'000}}) {
        SCOPED_TRACE(c.name);
        disk.fill(c.room);
        const auto result = writeFileAtomically(path, QByteArray(c.size, 'n'));
        ASSERT_FALSE(result);
        // The text belongs to ENOSPC itself, so the reported error has to come from the failed
        // write and not from a later cleanup step.
        EXPECT_EQ(result.error(), qt_error_string(ENOSPC));
        EXPECT_EQ(contents(path), "{\"kept\": true}\n");
        // The same write to a path with no old file: failure must not leave an empty or partial
        // file there.
        EXPECT_FALSE(writeFileAtomically(fresh, QByteArray(c.size, 'n')));
        EXPECT_FALSE(QFile::exists(fresh)) << "a file that was not there stays away";
        EXPECT_EQ(entries(disk.folder()), (QStringList{".filler", "settings.json"}))
            << "no temporary file is left behind";
        // Frees the room again, for the next case and for the write after the loop, which has to
        // succeed.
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
        // halfThenFull stores its half only on a count of zero; a count left over from an earlier
        // case would make it fail before anything was written.
        writeCalls = 0;
        ScopedFileWriteFunction seam(c.write);
        const auto result = writeFileAtomically(path, meant);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), qt_error_string(c.error));
        EXPECT_EQ(contents(path), "old");
        // An exact match with the one known file catches a temporary file under any name.
        EXPECT_EQ(entries(test::home()), QStringList{"file.txt"});
    }
    // interruptedOnce gives its EINTR only at zero; any other count would go straight to the short
    // writes.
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

    // The new content has to land on the target. A replacement put at the link's own path would
    // turn the link into a plain file and leave the target old.
    ASSERT_TRUE(writeFileAtomically(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "new");
    struct stat info {};
    ::stat(QFile::encodeName(target).constData(), &info);
    // The mask drops the file type bits that st_mode also carries and keeps the permission bits,
    // so the comparison with 0640 can be exact.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A new file has no earlier mode to keep, so the one in the options decides.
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
    // Of the 300,000 bytes to copy only 16,384 have room, so the copy can begin but not finish.
    disk.fill(16384);
    EXPECT_FALSE(copyFileAtomically(source, copy));
    EXPECT_EQ(contents(copy), "older copy");
    QFile::remove(disk.folder() + "/.filler");
    ASSERT_TRUE(copyFileAtomically(source, copy));
    EXPECT_EQ(contents(copy), contents(source));
}

namespace {

// The id of a process that has ended: a child that exits at once, waited for.
pid_t endedProcess() {
    // The child leaves through _exit, which skips the exit handlers and buffered output it
    // inherited from the test process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The wait above matters: until it is reaped, an ended child still holds its id and would look
    // like an existing process.
    return child;
}

} // namespace

// A write killed halfway leaves its temporary file; the next write to the same file, or a
// sweep of the folder, removes it. Files of the user's, whatever they are called, stay.
TEST(AtomicFileTest, LeftoversOfKilledWritesGoAndNothingElse) {
    const QString folder = test::home() + "/claude";
    QDir().mkpath(folder);
    const QString path = folder + "/settings.json";
    put(path, "{}");
    const QByteArray dead = QByteArray::number(qint64(endedProcess()));
    // The test's parent is running and is not the process that writes, so its id stands for
    // another live writer, whose temporary file must be kept.
    const QByteArray living = QByteArray::number(qint64(::getppid()));
    const QStringList leftovers{".settings.json.velmora-partial-" + dead + "-aB3dE9",
                                ".settings.json.velmora-partial-" + dead + "-QWERTY"};
    // The first three names lack the marker. Each of the others misses the pattern in one way: a
    // live process, five characters at the end, a dash among them, no process id, no leading dot,
    // another file's name.
    const QStringList others{"settings.json.backup", "settings.json.old123",
                             "settings.json.aB3dE9", // what temporary files were once called
                             ".settings.json.velmora-partial-" + living + "-aB3dE9",
                             ".settings.json.velmora-partial-" + dead + "-aB3dE",
                             ".settings.json.velmora-partial-" + dead + "-aB-dE9",
                             ".settings.json.velmora-partial--aB3dE9",
                             "settings.json.velmora-partial-" + dead + "-aB3dE9",
                             ".other.json.velmora-partial-" + dead + "-aB3dE9"};
    for (const QString& name : leftovers + others)
        put(folder + "/" + name, "{\"hooks\": ");
    // "Folder" has six letters, so this name fits the pattern completely; being a directory is all
    // that keeps it.
    QDir().mkpath(folder + "/.settings.json.velmora-partial-" + dead + "-Folder");

    ASSERT_TRUE(writeFileAtomically(path, "{\"hooks\": {}}"));
    EXPECT_EQ(contents(path), "{\"hooks\": {}}");
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFile::exists(folder + "/" + name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(folder + "/" + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/.settings.json.velmora-partial-" + dead + "-Folder").isDir());

    // A sweep of the folder takes the other file's leftover as well.
    const QStringList swept = removeInterruptedWritesIn(folder);
    // One path is left to sweep: the write above already took this file's two leftovers, and the
    // one with the living id still counts as in use.
    EXPECT_EQ(swept, QStringList{folder + "/.other.json.velmora-partial-" + dead + "-aB3dE9"});
}

// A write killed halfway, in a child process that ends inside its first write.
ssize_t endsTheProcess(int fd, const void* data, size_t size) {
    (void)::write(fd, data, size / 2);
    ::_exit(0);
}
// The failing write function is installed in the child alone and dies with it, so the test's own
// writes stay normal.
void killedWrite(const QString& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        ScopedFileWriteFunction seam(endsTheProcess);
        (void)writeFileAtomically(path, QByteArray(4096, 'x'));
        ::_exit(1);
    }
    // Reaps the child before returning, so that the next write finds its id ended and may take its
    // temporary file away.
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Killed writes of a name too long to carry the marker as it is leave their temporary
// files too; they are found again by the same cut, and the next write takes them away.
TEST(AtomicFileTest, KilledWritesOfAnyNameAreCleanedByTheNextWrite) {
    // Each é is two bytes in UTF-8, so the long name has 120 * 2 + 4 = 244 bytes. With the marker,
    // process id and random ending added it would pass the usual limit of 255 bytes for a file
    // name.
    for (const QString& name : {QStringLiteral("settings.json"),
                                QString(120, QChar(u'é')) + ".txt" /* 244 bytes */}) {
        SCOPED_TRACE(name.toStdString());
        // The length, 13 or 124 characters, gives each case its own folder, so the leftovers
        // counted below belong to one name.
        const QString folder = test::home() + "/" + QString::number(name.size());
        QDir().mkpath(folder);
        const QString path = folder + "/" + name;
        put(path, "old");
        killedWrite(path);
        EXPECT_EQ(contents(path), "old");
        EXPECT_EQ(entries(folder).filter("velmora-partial").size(), 1);
        killedWrite(path); // takes the first one's away before it is killed in turn
        EXPECT_EQ(contents(path), "old");
        EXPECT_EQ(entries(folder).filter("velmora-partial").size(), 1);
        ASSERT_TRUE(writeFileAtomically(path, "new"));
        EXPECT_EQ(contents(path), "new");
        EXPECT_EQ(entries(folder), QStringList{name});
    }
}

// A FIFO in a copy's source is refused at once instead of holding the copying thread.
TEST(AtomicFileTest, ACopyFromAFifoFailsAtOnce) {
    const QString fifo = test::home() + "/settings.json";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would hang the
    // test here.
    const auto copied = copyFileAtomically(fifo, test::home() + "/settings.json.backup");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), "it is not a regular file");
    EXPECT_FALSE(QFile::exists(test::home() + "/settings.json.backup"));
}
