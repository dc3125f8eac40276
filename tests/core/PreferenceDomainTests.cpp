/*
 * Checks a typed key-value store kept in a JSON file, mostly by writing through one domain and
 * reading back through another on the same path. A change is in memory at once and reaches the
 * file on the next event loop turn, on synchronize or when the domain is destroyed, so a test has
 * to bring about one of these before it looks at the file. A file with wrong content is moved
 * aside and a new one started, whereas a file that cannot be looked at is left alone and never
 * written. Captured log lines show that a lasting fault is reported once.
 */
#include "agents/LogCapture.h"
#include "core/PreferenceDomain.h"
#include "support/FilesystemUser.h"
#include "support/SmallFilesystem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;

namespace {

// Creates the folders above the file as well, and returns the path so that a test can create a
// file and name it in one statement.
QString writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    return path;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The end of a moved file's name varies, so the copies are found by wildcard beside the original.
QStringList damagedCopies(const QString& path) {
    QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + ".damaged-*"}, QDir::Files);
}

} // namespace

TEST(PreferenceDomainTest, EveryTypeReadsBackExactlyFromANewDomain) {
    const QString path = PreferenceDomain::standardFilePath();
    // The 123 milliseconds at the end show that a date is stored finer than whole seconds.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'765'000'000'123, Qt::UTC);
    const QVariantList nested{QVariant(true), QVariant(qint64(7)),
                              QVariant(QVariantMap{{"inner", QVariantList{1.5, "x"}}})};
    {
        PreferenceDomain domain(path);
        domain.set(true, "bool");
        domain.set(qint64(1) << 60, "int");
        // JSON has one number type, and 1.0 may be written as plain 1. Without a stored type this
        // would read back as an integer.
        domain.set(1.0, "wholeDouble");
        domain.set(0.12, "double");
        domain.set(QString("Grüße"), "string");
        domain.set(date, "date");
        // The length is given because the first byte is zero and would end a C string. The byte
        // 0xff is not valid UTF-8, so these bytes cannot go into JSON as plain text.
        domain.set(QByteArray("\x00\xff", 2), "data");
        domain.set(nested, "array");
        domain.set(QVariantMap{{"1", "island"}}, "dict");
    }
    // No event loop turn has passed and synchronize was not called: the end of the block destroyed
    // the domain, and that saved the values.
    EXPECT_TRUE(QFile::exists(path));

    PreferenceDomain reread(path);
    EXPECT_EQ(reread.object("bool").typeId(), QMetaType::Bool);
    EXPECT_EQ(reread.integer("int"), qint64(1) << 60);
    EXPECT_EQ(reread.object("int").typeId(), QMetaType::LongLong);
    EXPECT_EQ(reread.object("wholeDouble").typeId(), QMetaType::Double);
    EXPECT_EQ(reread.number("double"), 0.12);
    EXPECT_EQ(reread.string("string"), QString("Grüße"));
    EXPECT_EQ(reread.date("date"), date);
    EXPECT_EQ(reread.data("data"), QByteArray("\x00\xff", 2));
    EXPECT_EQ(reread.array("array"), nested);
    // Types are kept inside containers too: the 7 in the list comes back as a 64-bit integer and
    // not as a double.
    EXPECT_EQ(reread.object("array").toList()[1].typeId(), QMetaType::LongLong);
    EXPECT_EQ(reread.dictionary("dict"), (QVariantMap{{"1", "island"}}));
    EXPECT_FALSE(reread.boolean("string")) << "typed getters never convert strings";
}

TEST(PreferenceDomainTest, NonFiniteNumbersSurviveTheFile) {
    const QString path = PreferenceDomain::standardFilePath();
    {
        PreferenceDomain domain(path);
        // JSON has no way to write NaN or infinity as a number, so the file needs a form of its
        // own for them.
        domain.set(std::nan(""), "nan");
        domain.set(-HUGE_VAL, "negInf");
    }
    PreferenceDomain reread(path);
    // NaN compares unequal even to itself, so it needs isnan where the infinity below can use a
    // plain comparison.
    EXPECT_TRUE(std::isnan(*reread.number("nan")));
    EXPECT_EQ(reread.number("negInf"), -HUGE_VAL);
}

TEST(PreferenceDomainTest, RemovingAndRefusedValues) {
    PreferenceDomain domain;
    domain.set(5, "n");
    EXPECT_EQ(domain.object("n").typeId(), QMetaType::LongLong) << "ints are stored as integers";
    domain.removeObject("n");
    EXPECT_FALSE(domain.object("n").isValid());
    // A QSize is a valid QVariant but not a type the domain stores, so the key stays absent.
    domain.set(QVariant(QSize(1, 2)), "size");
    EXPECT_FALSE(domain.object("size").isValid());
    domain.set("x", "k");
    // Setting an invalid QVariant acts as a removal: the "x" stored just before is gone.
    domain.set(QVariant(), "k");
    EXPECT_FALSE(domain.object("k").isValid());
}

TEST(PreferenceDomainTest, DamagedFilesAreMovedAsideAndTheDomainStartsEmpty) {
    struct Case {
        const char* name;
        QByteArray contents;
    };
    // The contents fail at different points. The truncated text, the binary bytes and the bare NaN
    // are not JSON at all; the array parses but is no object; the foreign object lacks the format
    // entry.
    const std::vector<Case> cases{
        {"truncated JSON", R"({"format": "com.tarrow.velmora.preferences", "values": {"a": {"bo)"},
        {"not an object", "[1, 2, 3]"},
        {"foreign JSON", R"({"hoverDelay": 0.3})"},
        {"binary junk", QByteArray("\x00\x01\x02garbage", 10)},
        {"bare NaN",
         R"({"format": "com.tarrow.velmora.preferences", "values": {"x": {"double": NaN}}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = writeFile(dir.filePath("prefs.json"), c.contents);
        PreferenceDomain domain(path);
        EXPECT_TRUE(domain.keys().isEmpty());
        const QStringList aside = damagedCopies(path);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        kept.open(QIODevice::ReadOnly);
        EXPECT_EQ(kept.readAll(), c.contents) << "the damaged file is kept as it was";
        // With the damaged file out of the way the path is free, so the domain must save normally
        // and a new one must read the value back.
        domain.set(true, "fresh");
        EXPECT_TRUE(domain.synchronize());
        EXPECT_TRUE(PreferenceDomain(path).boolean("fresh").value_or(false));
    }
}

TEST(PreferenceDomainTest, AnOversizedFileIsMovedAsideWholeWithoutBeingRead) {
    QTemporaryDir dir;
    const QByteArray start = R"({"format": "com.tarrow.velmora.preferences", "values": {}})";
    const QString path = writeFile(dir.filePath("prefs.json"), start);
    const qint64 size = 2LL * 1024 * 1024 * 1024; // sparse: takes no room on the disk
    // Growing the file keeps the JSON at its start and reads as zeros after it, so the copy moved
    // aside can be recognised by its size and its first bytes.
    ASSERT_TRUE(QFile::resize(path, size));
    PreferenceDomain domain(path);
    EXPECT_TRUE(domain.keys().isEmpty());
    const QStringList aside = damagedCopies(path);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    EXPECT_EQ(kept.size(), size);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Reads just the length of the original text; readAll would pull 2 GiB into memory.
    EXPECT_EQ(kept.read(start.size()), start);
    domain.set(true, "fresh");
    EXPECT_TRUE(domain.synchronize());
    EXPECT_TRUE(PreferenceDomain(path).boolean("fresh").value_or(false));
}

// Only temporary files that carry the writer's marker go; a copy the user keeps beside the
// file, whatever its name, stays.
TEST(PreferenceDomainTest, TemporaryFilesOfAnInterruptedSaveAreRemovedAtStart) {
    QTemporaryDir dir;
    const QString path = writeFile(
        dir.filePath("prefs.json"),
        R"({"format": "com.tarrow.velmora.preferences", "values": {"a": {"bool": true}}})");
    // A child that has ended and been waited for gives an id that no running process holds, which
    // is what marks its temporary files as abandoned.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const QString dead = QString::number(child);
    const QStringList stale{".prefs.json.velmora-partial-" + dead + "-aB3dE9",
                            ".prefs.json.velmora-partial-" + dead + "-QWERTY"};
    // The first four names carry no marker, the fifth ends in five characters instead of six, and
    // the last belongs to another file.
    const QStringList others{"prefs.json.backup",
                             "prefs.json.old123",
                             "prefs.json.aB3dE9",
                             "prefs.json.damaged-20261214-090000",
                             ".prefs.json.velmora-partial-" + dead + "-aB3dE",
                             ".other.json.velmora-partial-" + dead + "-aB3dE9"};
    for (const QString& name : stale + others)
        writeFile(dir.filePath(name), "{\"format\": ");

    // Has to exist before the domain, because the cleanup and its messages happen while the domain
    // is being constructed.
    test::LogCapture log;
    PreferenceDomain domain(path);
    EXPECT_EQ(domain.boolean("a"), true);
    for (const QString& name : stale)
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name.toStdString();
    // One line for each file removed, so the two stale names give two.
    EXPECT_EQ(log.lines.filter("left by an interrupted write").size(), 2);
}

// A file the app cannot look at is no missing file: a folder that cannot be searched, or a
// FIFO in the file's place (which would hold the start for good if opened to read). The
// domain runs on defaults, says so once, writes nothing and begins no first-run setup.
TEST(PreferenceDomainTest, AFileThatCannotBeLookedAtIsLeftAlone) {
    ::chmod(QFile::encodeName(test::home()).constData(), 0755);
    const QString saved = R"({"format": "com.tarrow.velmora.preferences", "version": 1,
                             "values": {"completedSetup": {"bool": true}}})";
    struct Case {
        const char* name;
        // Root passes permission checks even on a folder of mode 0, so such a case has to act as
        // another user, and switching to one takes root in the first place.
        bool needsOtherUser;
        std::function<void(const QString& path)> make;
    };
    const std::vector<Case> cases{
        {"a FIFO at the path", false,
         [](const QString& path) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }},
        {"a folder that cannot be searched", true,
         [&](const QString& path) {
             const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
             writeFile(path, saved.toUtf8());
             ASSERT_EQ(::chown(folder.constData(), test::FilesystemUser::nobody,
                               test::FilesystemUser::nobody), 0);
             // Without search permission on the folder not even its owner can look at the file
             // inside. The file has to be written before this.
             ASSERT_EQ(::chmod(folder.constData(), 0), 0);
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherUser && ::geteuid() != 0) continue;
        // Each case gets a folder of its own, so the listing below shows what this case left and
        // nothing from the one before.
        const QString folder = test::home() + "/config-" + QString::number(index++) + "/Velmora";
        QDir().mkpath(folder);
        const QString path = folder + "/prefs.json";
        c.make(path);
        test::LogCapture log;
        {
            // Declared before the domain and so destroyed after it: the domain's last chance to
            // save also comes while the other user is in effect.
            std::optional<test::FilesystemUser> user;
            if (c.needsOtherUser) user.emplace();
            PreferenceDomain domain(path);
            EXPECT_TRUE(domain.fileUnread()) << "no first-run setup begins";
            EXPECT_FALSE(domain.boolean("completedSetup"));
            // The change is taken into memory, but synchronize has to report failure, since
            // writing would replace a file whose content nobody has seen.
            domain.set(true, "changed");
            EXPECT_FALSE(domain.synchronize());
        }
        // Opening, changing and saving all met the same file, yet there is one message. The folder
        // is opened up again after this so that the checks below can look inside.
        EXPECT_EQ(log.lines.filter("cannot be read").size(), 1);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        EXPECT_TRUE(damagedCopies(path).isEmpty());
        // QDir leaves FIFOs out of a listing unless System is given, so without it the first case
        // would look like an empty folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot),
                  QStringList{"prefs.json"}) << "nothing written beside it";
        if (!c.needsOtherUser) EXPECT_EQ(QFileInfo(path).isFile(), false) << "still the FIFO";
        else EXPECT_EQ(readFile(path), saved.toUtf8());
    }
}

TEST(PreferenceDomainTest, UndecodableEntriesAreSkippedButKeptInTheFile) {
    QTemporaryDir dir;
    // "odd" names a type the domain does not know, and "bad" has a fraction where its type calls
    // for an integer. The file as a whole is sound, so it is not treated as damaged.
    const QString path = writeFile(dir.filePath("prefs.json"), R"({
        "format": "com.tarrow.velmora.preferences", "version": 1,
        "values": {"good": {"int": 3}, "odd": {"colour": "red"}, "bad": {"int": 1.5}}})");
    {
        PreferenceDomain domain(path);
        EXPECT_EQ(domain.integer("good"), 3);
        EXPECT_FALSE(domain.object("odd").isValid());
        EXPECT_FALSE(domain.object("bad").isValid());
        // These changes make the domain write the file again. It has to carry "odd" over although
        // it cannot read it, while "bad" gets a proper value in place of the old entry.
        domain.set(4, "good");
        domain.set(QString("fixed"), "bad");
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QJsonObject values =
        QJsonDocument::fromJson(file.readAll()).object()["values"].toObject();
    EXPECT_EQ(values["odd"].toObject()["colour"].toString(), "red");
    EXPECT_EQ(values["bad"].toObject()["string"].toString(), "fixed");
    EXPECT_TRUE(damagedCopies(path).isEmpty());
}

TEST(PreferenceDomainTest, AFailedWriteKeepsTheValueInMemory) {
    QTemporaryDir dir;
    // The parent of the file is a regular file, so the write cannot succeed.
    writeFile(dir.filePath("blocker"), "x");
    // A path that runs through a regular file fails for root as well, which a missing permission
    // would not.
    PreferenceDomain domain(dir.filePath("blocker/prefs.json"));
    domain.set(QString("kept"), "name");
    EXPECT_FALSE(domain.synchronize());
    EXPECT_EQ(domain.string("name"), QString("kept"));
}

TEST(PreferenceDomainTest, AFullDiskKeepsTheOldFileAndSaysSoOnce) {
    // Mounted over the configuration folder before any domain exists, so that the standard file
    // lies on the small disk from the beginning.
    test::SmallFilesystem disk(test::home() + "/.config");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const QString path = PreferenceDomain::standardFilePath();
    {
        // This domain ends before the disk is filled, which puts "before" safely into the file.
        PreferenceDomain domain(path);
        domain.set(QString("before"), "name");
    }
    const QByteArray saved = readFile(path);
    disk.fill();

    test::LogCapture log;
    PreferenceDomain domain(path);
    domain.set(QString("after"), "name");
    EXPECT_FALSE(domain.synchronize());
    // A second change and a second failed save: the message counted below must not appear again.
    domain.set(true, "other");
    EXPECT_FALSE(domain.synchronize());
    EXPECT_EQ(log.lines.filter("Cannot write preferences").size(), 1);
    EXPECT_EQ(readFile(path), saved);
    // A new domain sees what is on the disk, the old name, while the first one still holds "after"
    // in memory.
    EXPECT_EQ(PreferenceDomain(path).string("name"), QString("before"));
    EXPECT_TRUE(damagedCopies(path).isEmpty());

    QFile::remove(disk.folder() + "/.filler");
    // No further set is needed: the values that failed to save are still pending, and the retry
    // writes them.
    EXPECT_TRUE(domain.synchronize()) << "the next save after space is freed writes everything";
    EXPECT_EQ(PreferenceDomain(path).string("name"), QString("after"));
}

// Opened as "nobody", the mode-000 file fails with a real EACCES (FilesystemUser).
TEST(PreferenceDomainTest, AnUnreadableFileIsLeftAloneAndNeverWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t nobody = test::FilesystemUser::nobody;
    const QString path = PreferenceDomain::standardFilePath();
    writeFile(path, R"({"format": "com.tarrow.velmora.preferences", "version": 1,
                        "values": {"completedSetup": {"bool": true}}})");
    const QByteArray saved = readFile(path);
    // The user owns the folder and the file; only the file's mode keeps it from reading.
    for (const QString& folder : {test::home(), test::home() + "/.config"})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString folder = QFileInfo(path).absolutePath();
    // The folder belongs to the same user with its mode unchanged, so neither searching it nor
    // creating files in it is what fails.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);

    test::LogCapture log;
    // Held by pointer so that the domain is opened as the other user and outlives that scope. The
    // checks after it run as root, which could write the file, so a refusal there comes from what
    // the domain noted when it opened.
    std::unique_ptr<PreferenceDomain> domain;
    {
        test::FilesystemUser user;
        ASSERT_TRUE(user.active());
        domain = std::make_unique<PreferenceDomain>(path);
        EXPECT_TRUE(PreferenceDomain(path).fileUnread()) << "a start opens the file twice";
    }
    EXPECT_TRUE(domain->fileUnread());
    EXPECT_FALSE(domain->boolean("completedSetup")) << "the domain runs on defaults";
    // Two domains failed to read this path, but one message is logged.
    EXPECT_EQ(log.lines.filter("cannot be read").size(), 1);
    domain->set(true, "changed");
    EXPECT_FALSE(domain->synchronize());
    // Destroying the domain is its last chance to save the pending change; the checks that follow
    // show that it did not.
    domain.reset();

    EXPECT_TRUE(damagedCopies(path).isEmpty()) << "an unreadable file is not damaged";
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // A replacement would have brought a mode of its own, so the untouched 0 shows that the file
    // was not swapped.
    EXPECT_EQ(info.st_mode & 07777, 0u) << "the file is the same one, never replaced";
    ::chmod(QFile::encodeName(path).constData(), 0600);
    EXPECT_EQ(readFile(path), saved);
}

TEST(PreferenceDomainTest, WritesAreCoalescedToTheNextTurn) {
    const QString path = PreferenceDomain::standardFilePath();
    PreferenceDomain domain(path);
    domain.set(1, "a");
    domain.set(2, "b");
    // Both changes are still in memory only, as set itself never writes. The event loop turn that
    // follows saves them together.
    EXPECT_FALSE(QFile::exists(path));
    test::processPostedEvents();
    EXPECT_EQ(PreferenceDomain(path).integer("b"), 2);
}

TEST(PreferenceDomainTest, StandardDescriptions) {
    EXPECT_EQ(PreferenceDomain::describe(true), "1");
    EXPECT_EQ(PreferenceDomain::describe(false), "0");
    EXPECT_EQ(PreferenceDomain::describe(qint64(-1)), "-1");
    EXPECT_EQ(PreferenceDomain::describe(0.12), "0.12");
    // Dates are written in UTC with the offset spelled out, and single digits are padded, so
    // 3:04:05 becomes 03:04:05.
    EXPECT_EQ(PreferenceDomain::describe(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)),
              "2026-01-02 03:04:05 +0000");
    EXPECT_EQ(PreferenceDomain::describe(QVariantList{"player", "shelf"}), "(player, shelf)");
    // QVariantMap keeps its keys sorted, so the entries come out in a fixed order whatever the
    // order of insertion.
    EXPECT_EQ(PreferenceDomain::describe(QVariantMap{{"1", "notch"}, {"2", "island"}}),
              "{1 = notch; 2 = island}");
}
