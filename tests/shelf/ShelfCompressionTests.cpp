/*
 * Checks how shelf files are packed into a zip: what the archive holds, where the working copies
 * are made and what remains afterwards. Tests call ShelfStore::zip when only the archive matters,
 * and go through a store's compress, waiting for its callback, when the shelf's list matters too.
 * Archives are read back with libarchive and compared as whole maps, so an unexpected entry fails
 * as surely as a missing one. TMPDIR points at a folder made for the test, which lets leftovers be
 * found by listing that folder and the staging folder.
 */
#include "ShelfFixture.h"
#include "agents/LogCapture.h"
#include "support/FilesystemUser.h"
#include "support/OpenGate.h"

#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Every entry of a zip archive as its path and, for files, contents.
std::map<QString, QByteArray> readZip(const QString& path) {
    std::map<QString, QByteArray> entries;
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    // An archive that cannot be opened gives an empty map, which fails the comparison in the
    // calling test. The reader has to be freed on this path too.
    if (archive_read_open_filename(zip, QFile::encodeName(path).constData(), 1 << 14) !=
        ARCHIVE_OK) {
        archive_read_free(zip);
        return entries;
    }
    archive_entry* entry = nullptr;
    // Anything but ARCHIVE_OK ends the loop, the end of the archive and an error alike, so a
    // damaged archive shows up as a map with entries missing.
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
        QByteArray data(qsizetype(archive_entry_size(entry)), 0);
        archive_read_data(zip, data.data(), size_t(data.size()));
        // Only a symbolic link has a target here. The "-> " in front keeps a link to "inner/b.jpg"
        // distinct from a file whose contents are that same text.
        const char* link = archive_entry_symlink(entry);
        // Folders arrive with a path ending in "/" and no contents. If two entries shared a path,
        // the later one would replace the earlier in the map.
        entries[QString::fromUtf8(archive_entry_pathname_utf8(entry))] =
            link ? QByteArray("-> ") + link : data;
    }
    archive_read_free(zip);
    return entries;
}

// The modification time of every entry of a zip archive, by path.
std::map<QString, time_t> zipTimes(const QString& path) {
    std::map<QString, time_t> times;
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    // When opening fails the map stays empty, and the caller notices through its check that the
    // entry is there.
    if (archive_read_open_filename(zip, QFile::encodeName(path).constData(), 1 << 14) ==
        ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(zip, &entry) == ARCHIVE_OK)
            times[QString::fromUtf8(archive_entry_pathname_utf8(entry))] =
                archive_entry_mtime(entry);
    }
    archive_read_free(zip);
    return times;
}

// Sets the modification time of `path` itself (of a link, not its target).
void setModified(const QString& path, time_t when) {
    // The first value is the access time and the second the modification time; both get `when`, in
    // whole seconds.
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Runs `work` on a thread held to file permissions as an ordinary user is, even when
// the tests run as root (capabilities belong to each thread).
template <class Work>
auto asOrdinaryUser(Work work) {
    // A thread function's return value is lost, so the result is carried out through this
    // optional. The join comes before the dereference, which makes sure it is filled; `work` has
    // to return a value.
    std::optional<decltype(work())> result;
    std::thread([&] {
        // A pid of 0 means the calling thread. Version 3 of the interface spreads the capabilities
        // over two 32-bit words, hence the array of two.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        // The current sets are read first so that capset changes nothing but the bits cleared
        // below. The raw system calls affect this thread alone, and it ends after `work`, so
        // nothing needs restoring.
        syscall(SYS_capget, &header, data);
        // These let a process pass over read, write and search permissions and over ownership
        // checks. CAP_DAC_OVERRIDE is 1, for example, so word 1 / 32 = 0 loses bit 1. For a user
        // without these capabilities the step changes nothing.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        syscall(SYS_capset, &header, data);
        result = work();
    }).join();
    return *result;
}

class ShelfCompressionTest : public ShelfFixture {
protected:
    QTemporaryDir temporary;
    // Members are initialised before the constructor's body runs, so this still reads the value
    // from before TMPDIR is replaced.
    QByteArray oldTemp = qgetenv("TMPDIR");
    ShelfCompressionTest() { qputenv("TMPDIR", temporary.path().toUtf8()); }
    ~ShelfCompressionTest() override { qputenv("TMPDIR", oldTemp); }

    // What compressing left in the shared temporary folder or in the staging folder.
    QStringList temporaryLeftovers() const {
        // Hidden entries count as leftovers too. A staging folder that does not exist lists as
        // empty, so the check passes whether the folder is empty or absent.
        return QDir(temporary.path())
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) +
               QDir(ShelfStore::stagingFolder())
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

// The copies keep their files' modes, so they are made in a folder no other user can
// enter (never in the shared temporary folder), and what a crash left there goes when the
// shelf starts again.
TEST_F(ShelfCompressionTest, CopiesAreMadeWhereOnlyTheUserCanReachThem) {
    const QString staging = ShelfStore::stagingFolder();
    // Stands in for an interrupted run: a copy inside a subfolder, with the staging folder then
    // opened to 0755 so that the mode check at the end has something to narrow.
    QDir().mkpath(staging + "/4F2A9C/Secret");
    ::chmod(QFile::encodeName(staging).constData(), 0755);
    QFile left(staging + "/4F2A9C/Secret/diary.txt");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("left by a crash");
    left.close();

    auto store = makeStore();
    // The removal may still be going on when makeStore returns, so its result is waited for.
    EXPECT_TRUE(waitUntil([&] { return temporaryLeftovers().isEmpty(); }))
        << "an earlier run's copies are gone";

    const QString secret = makeFile("Private/diary.txt", "dear diary");
    ::chmod(QFile::encodeName(files + "/Private").constData(), 0700);
    const auto archive = ShelfStore::zip({url(secret)}, "diary", storage);
    ASSERT_TRUE(archive);
    EXPECT_EQ(readZip(archive->toLocalFile()),
              (std::map<QString, QByteArray>{{"diary.txt", "dear diary"}}));
    EXPECT_TRUE(temporaryLeftovers().isEmpty());
    struct stat info {};
    // The staging folder has to outlast the compression; only its contents go. With lstat a link
    // in its place would be reported as a link.
    ASSERT_EQ(::lstat(QFile::encodeName(staging).constData(), &info), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so the mode
    // must be exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "a wider mode is narrowed";
    EXPECT_EQ(info.st_uid, ::geteuid());
}

// Where the staging folder is a link (a dotfile manager's) or another user's folder, the
// shelf's start removes nothing through it and says so once; compressing refuses it too.
TEST_F(ShelfCompressionTest, StartingLeavesALinkOrAnotherUsersFolderInPlaceOfTheStagingFolder) {
    const QString staging = ShelfStore::stagingFolder();
    const QString documents = home() + "/Documents";
    // `reason` is the text the log must give in parentheses, and `kept` lists files that must
    // survive both the shelf's start and a compression.
    const struct {
        const char* name;
        const char* reason;
        bool needsRoot;
        // Run only when the case has its turn, because both cases occupy the same staging path and
        // the loop clears it in between. It returns void, as the ASSERT macros inside require.
        std::function<void()> make;
        QStringList kept;
    } cases[] = {
        {"a link to the user's documents", "it is a symbolic link", false,
         [&] {
             // makeFile works below `files`, so "../Documents" ends up in the Documents folder
             // directly under home, the one the link will point to.
             makeFile("../Documents/thesis.tex", "thesis");
             makeFile("../Documents/notes/today.txt", "today");
             // Only the parent is made, since the link has to take the staging folder's own name
             // and cannot be created over an existing folder.
             QDir().mkpath(QFileInfo(staging).path());
             ASSERT_TRUE(QFile::link(documents, staging));
         },
         {documents + "/thesis.tex", documents + "/notes/today.txt"}},
        {"another user's folder", "it belongs to another user", true,
         [&] {
             QDir().mkpath(staging + "/4F2A9C");
             QFile file(staging + "/4F2A9C/theirs.txt");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("theirs");
             file.close();
             ASSERT_EQ(::chown(QFile::encodeName(staging).constData(), FilesystemUser::nobody,
                               FilesystemUser::nobody),
                       0);
             // With mode 0777 the permission bits would keep nobody out, which leaves the owner as
             // the expected reason for the refusal.
             ASSERT_EQ(::chmod(QFile::encodeName(staging).constData(), 0777), 0);
         },
         {staging + "/4F2A9C/theirs.txt"}},
    };
    const QString report = makeFile("Report.pdf", "%PDF");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a folder to another user takes root, so an ordinary run covers the link case
        // alone.
        if (c.needsRoot && ::geteuid() != 0) continue;
        c.make();
        // Capturing has to begin before the store is made, because the message is expected from
        // its start.
        LogCapture log;
        auto store = makeStore();
        for (const QString& path : c.kept)
            EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        // The log is read without waiting, so the refusal must have been reported by the time
        // makeStore returns.
        const QStringList said =
            log.lines.filter("What an interrupted compression left was not removed");
        ASSERT_EQ(said.size(), 1) << log.lines.join('\n').toStdString();
        EXPECT_TRUE(said[0].contains(QString("(") + c.reason + ")")) << said[0].toStdString();

        // Compressing must fail here instead of falling back to some other place for its copies,
        // and the kept files are checked again afterwards.
        EXPECT_FALSE(ShelfStore::zip({url(report)}, "Report", storage));
        for (const QString& path : c.kept)
            EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        // The store goes first, so that it is not there while the staging path is cleared for the
        // next case.
        store.reset();
        // A link is removed by itself. Removing recursively would go through it and delete the
        // documents the case is meant to protect.
        if (QFileInfo(staging).isSymLink())
            QFile::remove(staging);
        else
            ASSERT_TRUE(QDir(staging).removeRecursively());
    }
}

// However much an interrupted compression left, the shelf's start does not wait for its
// removal; a compression started meanwhile is not disturbed by it.
TEST_F(ShelfCompressionTest, TheStartDoesNotWaitForWhatAnInterruptedCompressionLeft) {
    const QString staging = ShelfStore::stagingFolder();
    const QString left = staging + "/4F2A9C";
    QDir().mkpath(left + "/Photos/2023/June");
    QFile photo(left + "/Photos/2023/June/beach.jpg");
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.close();
    const QString report = makeFile("Report.pdf", "%PDF");
    // Declared outside the block so that the store outlives the gate and the removal can finish
    // once the gate is gone.
    std::unique_ptr<ShelfStore> store;
    {
        // Whatever opens the leftover waits until the store is made.
        OpenGate gate(left);
        // Where the gate cannot work, nothing would hold the removal back and the checks below
        // would depend on timing, so the test is skipped.
        if (!gate.active()) GTEST_SKIP() << gate.reason();
        store = makeStore();
        EXPECT_FALSE(gate.timedOut()) << "the store was made while its leftover waited";
        // The photo is still there while the gate is closed, which shows that the store came up
        // before the removal was done.
        EXPECT_TRUE(QFileInfo::exists(left + "/Photos/2023/June/beach.jpg"));
        // This compression uses the same staging folder while the old leftover is still held
        // there. Its own copy must not be swept away, so the archive has to be complete.
        const auto archive = ShelfStore::zip({url(report)}, "Report", storage);
        ASSERT_TRUE(archive);
        EXPECT_EQ(readZip(archive->toLocalFile()),
                  (std::map<QString, QByteArray>{{"Report.pdf", "%PDF"}}));
        // Without this check the test would also pass if no removal had been started at all.
        EXPECT_TRUE(waitUntil([&] { return gate.held() > 0; })) << "the removal reached it";
    }
    // The end of the block released the gate, so the removal can now run to its end.
    EXPECT_TRUE(waitUntil([&] { return temporaryLeftovers().isEmpty(); }));
}

TEST_F(ShelfCompressionTest, ArchiveIsNamedAfterTheOneItemOrCountsSeveral) {
    // One item gives its name without the last extension, so "data.tar.gz" becomes "data.tar". The
    // leading dot of ".profile" starts a hidden name, not an extension, and stays. Two or more
    // items are only counted, whatever folders they come from. The paths need not exist.
    const std::vector<std::pair<QList<QUrl>, QString>> cases{
        {{url("/x/Report.pdf")}, "Report"},
        {{url("/x/Photos")}, "Photos"},
        {{url("/x/data.tar.gz")}, "data.tar"},
        {{url("/x/.profile")}, ".profile"},
        {{url("/x/a"), url("/x/b")}, "Shelf (2 files)"},
        {{url("/x/a"), url("/x/b"), url("/y/c")}, "Shelf (3 files)"},
    };
    for (const auto& [urls, name] : cases)
        EXPECT_EQ(ShelfStore::archiveName(urls), name);
}

TEST_F(ShelfCompressionTest, ThreeFilesBecomeOneFolderInAnArchiveOnTheShelf) {
    const QString a = makeFile("one/a.txt", "first"), same = makeFile("two/a.txt", "second");
    const QString bare = makeFile("a", "bare");
    auto store = makeStore();
    // The shelf keeps the order of one added batch, so its items are now bare, same, a.
    store->add({url(bare), url(same), url(a)}, false);
    bool done = false;
    // Passing them in reverse gives the order a, same, bare. Names are taken in that order:
    // one/a.txt keeps "a.txt" and two/a.txt becomes "a 2.txt", while the file "a" clashes with
    // neither.
    store->compress({store->items()[2], store->items()[1], store->items()[0]},
                    [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));

    // The three originals stay on the shelf and the archive is put in front of them.
    ASSERT_EQ(store->items().size(), 4u);
    const ShelfItem archive = store->items()[0];
    EXPECT_TRUE(archive.isOwnedCopy);
    EXPECT_EQ(archive.url.fileName(), "Shelf (3 files).zip");
    // Going up twice, from the archive to its own folder and from there to its parent, must arrive
    // at the storage folder.
    EXPECT_EQ(QFileInfo(QFileInfo(archive.url.toLocalFile()).path()).path(), storage);
    const std::map<QString, QByteArray> expected{{"Shelf (3 files)/", ""},
                                                 {"Shelf (3 files)/a.txt", "first"},
                                                 {"Shelf (3 files)/a 2.txt", "second"},
                                                 {"Shelf (3 files)/a", "bare"}};
    EXPECT_EQ(readZip(archive.url.toLocalFile()), expected);
    EXPECT_TRUE(temporaryLeftovers().isEmpty());
    // The saved list has to mark the archive as owned as well, not just the item in memory.
    EXPECT_EQ(storedList().front(), std::make_pair(archive.url.toLocalFile(), true));
}

TEST_F(ShelfCompressionTest, OneItemSitsAtTheTopLevelAndFoldersAreArchivedWhole) {
    const QString report = makeFile("Report.pdf", "%PDF");
    // A single item gets no folder around it, unlike several items, which share one named after
    // the archive.
    const auto single = ShelfStore::zip({url(report)}, "Report", storage);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->fileName(), "Report.zip");
    EXPECT_EQ(readZip(single->toLocalFile()),
              (std::map<QString, QByteArray>{{"Report.pdf", "%PDF"}}));

    makeFile("Photos/inner/b.jpg", "jpeg");
    makeFile("Photos/.hidden", "h");
    // The target is relative to the link's own folder. The archive has to keep it as a link with
    // that text, not as a second copy of the picture.
    QFile::link("inner/b.jpg", files + "/Photos/link");
    const auto folder = ShelfStore::zip({url(files + "/Photos")}, "Photos", storage);
    ASSERT_TRUE(folder);
    const std::map<QString, QByteArray> expected{{"Photos/", ""},
                                                 {"Photos/.hidden", "h"},
                                                 {"Photos/inner/", ""},
                                                 {"Photos/inner/b.jpg", "jpeg"},
                                                 {"Photos/link", "-> inner/b.jpg"}};
    EXPECT_EQ(readZip(folder->toLocalFile()), expected);
    // Each of the two archives has a folder of its own in storage, so archives with equal names
    // would not overwrite each other.
    EXPECT_NE(QFileInfo(single->toLocalFile()).path(), QFileInfo(folder->toLocalFile()).path());
    EXPECT_TRUE(temporaryLeftovers().isEmpty());
}

TEST_F(ShelfCompressionTest, ArchivedFilesKeepTheirModificationTimes) {
    const QString report = makeFile("Report.pdf", "%PDF");
    makeFile("Photos/inner/b.jpg", "jpeg");
    QFile::link("inner/b.jpg", files + "/Photos/link");
    // Children first: changing them would change their folder's time again.
    const std::map<QString, time_t> set{{"Photos/inner/b.jpg", 1'000'000'000},
                                        {"Photos/link", 1'000'000'100},
                                        {"Photos/inner", 1'000'000'200},
                                        {"Photos", 1'000'000'300},
                                        {"Report.pdf", 1'100'000'000}};
    for (const auto& [name, when] : set)
        setModified(files + "/" + name, when);

    const auto archive =
        ShelfStore::zip({url(files + "/Photos"), url(report)}, "Shelf (2 files)", storage);
    ASSERT_TRUE(archive);
    const std::map<QString, time_t> times = zipTimes(archive->toLocalFile());
    for (const auto& [name, when] : set) {
        const bool isFolder = name == "Photos" || name == "Photos/inner";
        // Two items share a folder named after the archive, and folder entries end in "/":
        // "Photos/inner" is looked up as "Shelf (2 files)/Photos/inner/".
        const QString entry = "Shelf (2 files)/" + name + (isFolder ? "/" : "");
        ASSERT_TRUE(times.contains(entry)) << entry.toStdString();
        // Zip keeps times in local time to two seconds.
        EXPECT_LE(std::abs(double(times.at(entry) - when)), 2.0) << entry.toStdString();
    }
}

TEST_F(ShelfCompressionTest, ReadOnlyFoldersAreArchivedAndTheirCopiesRemoved) {
    makeFile("Locked/inner/a.txt", "a");
    // Nobody may write to these folders. Copies that keep this mode could be neither filled nor
    // emptied by their owner until write permission is added for the time being.
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    for (const char* folder : {"/Locked/inner", "/Locked"})
        QFile::setPermissions(files + folder, readOnly);
    // Root passes over missing write permission, so as root the test would prove nothing without
    // this.
    const auto archive = asOrdinaryUser([&] {
        return ShelfStore::zip({url(files + "/Locked"), url(makeFile("b"))}, "Both", storage);
    });
    ASSERT_TRUE(archive);
    const std::map<QString, QByteArray> expected{{"Both/", ""},
                                                 {"Both/Locked/", ""},
                                                 {"Both/Locked/inner/", ""},
                                                 {"Both/Locked/inner/a.txt", "a"},
                                                 {"Both/b", "contents"}};
    EXPECT_EQ(readZip(archive->toLocalFile()), expected);
    EXPECT_TRUE(temporaryLeftovers().isEmpty());
}

TEST_F(ShelfCompressionTest, MissingInputLeavesNothingBehindAndAddsNothing) {
    const QString a = makeFile("a");
    auto store = makeStore();
    store->add({url(a)}, false);
    const QString pipe = files + "/pipe";
    // A pipe exists but is no regular file. Opening it for reading normally waits for a writer,
    // and none comes here, so treating it as a file could hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    bool done = false;
    for (const QString& unreadable : {files + "/gone", pipe}) {
        done = false;
        // The first item is readable, so one bad input must fail the whole archive instead of
        // leaving a partial one. The second item is built by hand and is never on the shelf.
        store->compress({store->items()[0], {QUuid::createUuid(), url(unreadable), false}},
                        [&] { done = true; });
        // The callback has to come after a failure too, or whoever waits for it would wait for
        // good.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(paths(*store), std::vector<QString>{a});
        EXPECT_TRUE(storageFolders().isEmpty());
        EXPECT_TRUE(temporaryLeftovers().isEmpty());
    }

    done = false;
    // With nothing to compress, the callback runs before compress returns, so the flag is checked
    // without waiting.
    store->compress({}, [&] { done = true; });
    EXPECT_TRUE(done);
    // ".." means the parent folder, so it cannot serve as the name of an archive.
    EXPECT_FALSE(ShelfStore::zip({url(a)}, "..", storage));
    EXPECT_TRUE(storageFolders().isEmpty());
}

} // namespace
