/*
 * Checks the text of the bug report and the machine facts that go into it. The BugReportDocument
 * fixture fills a BugReport::Sources with fixed values and a small shell script as log command, so
 * make() runs the real assembly, waits for its completion and yields text that can be compared
 * exactly. The BugReportMachine tests mostly call single readers on files written to a temporary
 * folder. Two look outside it: the build number is checked against git in the source checkout, and
 * the journal command against this test program's own process name.
 */
#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeAccessibility.h"
#include "settings/BugReport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;

namespace {

// A small executable script standing in for the journal.
QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    // Closed before anyone runs it: Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Opening truncates, so a test can reuse one path for several contents. A failed ASSERT records
// the failure but returns only from this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified = {}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.flush(); // a later flush would stamp the file with the current time
    if (modified.isValid()) file.setFileTime(modified, QFileDevice::FileModificationTime);
}

class BugReportDocument : public testing::Test {
protected:
    BugReport::Sources sources(const QString& logScript) const {
        BugReport::Sources s;
        // The 750 ms are there to be dropped: the report must say 09:15:02Z, neither rounded up
        // nor with a fraction.
        s.now = QDateTime(QDate(2025, 1, 31), QTime(9, 15, 2, 750), QTimeZone::utc());
        s.version = QStringLiteral("1.4 (?)");
        s.bundlePath = QStringLiteral("/opt/velmora/velmora");
        s.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        s.model = QStringLiteral("ThinkPad X1");
        s.chip = QStringLiteral("Intel(R) Core(TM) i7-1165G7");
        // Width, height, notch height and scale. The height 982.6 is printed as 982, cut and not
        // rounded; a notch of 0 reads "no notch", and a scale of 2 reads "2.0".
        s.displays = {{1512, 982.6, 32, 2}, {1920, 1080, 0, 1.5}};
        s.mediaKeysAllowed = false;
        // Never created, so the crash section reads "none recorded for Velmora".
        s.crashFolder = dir.filePath(QStringLiteral("NoReports"));
        s.log = {logScript, {}, 5};
        return s;
    }

    // The report is kept where a completion that comes after a failed wait (once this
    // test has gone) still finds live memory.
    QString make(const QString& note, const BugReport::Sources& s) {
        auto report = std::make_shared<std::optional<QString>>();
        BugReport::make(
            settings, note, [report](QString text) { *report = text; }, s);
        EXPECT_TRUE(test::waitUntil([&] { return report->has_value(); }, 60000));
        // After a failed wait this yields an empty text, so the test carries on to its own
        // expectations without reading an empty optional.
        return report->value_or(QString());
    }

    QTemporaryDir dir;
    PreferenceDomain preferences;
    // Built from preferences, so it has to stay declared after it: members are constructed in
    // order and destroyed in reverse.
    AppSettings settings{preferences};
};

} // namespace

// Every section is spelled out except the settings, which come from describedForReport(), so a new
// setting does not break the comparison. The text ends with the log's last character, with no line
// feed added.
TEST_F(BugReportDocument, IsByteExactForAFixedMachineSettingsAndLog) {
    settings.setUserName(QStringLiteral("Zebulon"));
    settings.setShowMenuBarIcon(false);
    const QString log = script(dir, "log", "printf 'first line\\nlast line'");
    const QString report = make(QStringLiteral("It froze."), sources(log));

    const QString expected =
        QStringLiteral("Velmora bug report\n"
                       "====================\n"
                       "\n"
                       "Written: 2025-01-31T09:15:02Z\n"
                       "\n"
                       "What happened\n"
                       "-------------\n"
                       "It froze.\n"
                       "\n"
                       "Velmora\n"
                       "---------\n"
                       "Version: 1.4 (?)\n"
                       "Running from: /opt/velmora/velmora\n"
                       "\n"
                       "This computer\n"
                       "-------------\n"
                       "Operating system: Debian GNU/Linux 12 (bookworm)\n"
                       "Model: ThinkPad X1\n"
                       "Chip: Intel(R) Core(TM) i7-1165G7\n"
                       "Display: 1512\u00D7982 pt, notch 32 pt, scale 2.0\n"
                       "Display: 1920\u00D71080 pt, no notch, scale 1.5\n"
                       "\n"
                       "Permissions\n"
                       "-----------\n"
                       "Media keys (volume and brightness in the notch): held by another app\n"
                       "\n"
                       "Settings\n"
                       "--------\n") +
        settings.describedForReport() +
        QStringLiteral("\n"
                       "\n"
                       "Crashes\n"
                       "-------\n"
                       "none recorded for Velmora\n"
                       "\n"
                       "Log (Velmora's own, last 3h)\n"
                       "---\n"
                       "first line\n"
                       "last line");
    EXPECT_EQ(report, expected);
    // The settings part of the expected text comes from the same function as the report's, so this
    // checks independently that a changed value is in it, with false written as 0.
    EXPECT_TRUE(report.contains(QStringLiteral("showMenuBarIcon = 0")));
    // The name stays on this machine.
    EXPECT_FALSE(report.contains(QStringLiteral("Zebulon")));
}

// White space alone counts as nothing written. Any other note is kept untrimmed, with its leading
// empty lines and trailing blanks.
TEST_F(BugReportDocument, NoteIsShownAsTypedUnlessItIsOnlyWhiteSpace) {
    const QString log = script(dir, "log", "printf x");
    struct Case {
        QString note;
        QString shown;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("(nothing written)")},
        {QStringLiteral("  \n\t\n "), QStringLiteral("(nothing written)")},
        {QStringLiteral("\n\nIt froze\nthen crashed  "),
         QStringLiteral("\n\nIt froze\nthen crashed  ")},
    };
    for (const Case& c : cases) {
        const QString report = make(c.note, sources(log));
        // Searching from the underline above the note to the heading below it pins both ends, so a
        // trimmed note would not match.
        EXPECT_TRUE(report.contains(QStringLiteral("-------------\n") + c.shown +
                                    QStringLiteral("\n\nVelmora\n")))
            << c.note.toStdString();
    }
}

// What the command printed decides, not how it ended: output before exit code 3 or before the time
// limit is kept. No output, or bytes that are not UTF-8, gives the "could not be read" line.
TEST_F(BugReportDocument, LogSectionFromTheJournalCommand) {
    const QString heading = QStringLiteral("Log (Velmora's own, last 3h)\n---\n");
    const QString unread = QStringLiteral("(the log could not be read)");
    struct Case {
        const char* name;
        QByteArray body;
        double timeout;
        QString expectedLog; // empty: check the long case below
    };
    // exec puts sleep in the shell's place, so the script stays one process and no child is left
    // holding the output pipe once it is ended. The bytes \377 and \376 never occur in UTF-8. The
    // long case prints 170,000 a's, é and END, 170,004 characters, of which the last 160,000 are
    // 159,996 a's and "éEND".
    const Case cases[] = {
        {"empty", "exit 0", 5, unread},
        {"notUTF8", "printf 'ok \\377\\376 bad'", 5, unread},
        {"failsButPrints", "printf 'partial'; exit 3", 5, QStringLiteral("partial")},
        {"timesOut", "printf 'early'; exec sleep 30", 0.3, QStringLiteral("early")},
        {"long", "head -c 170000 /dev/zero | tr '\\0' a; printf '\\303\\251END'", 10, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BugReport::Sources s = sources(script(dir, c.name, c.body));
        s.log.timeout = c.timeout;
        const QString report = make({}, s);
        const qsizetype at = report.indexOf(heading);
        ASSERT_GE(at, 0);
        const QString log = report.mid(at + heading.size());
        if (!c.expectedLog.isEmpty()) {
            EXPECT_EQ(log, c.expectedLog);
            continue;
        }
        // Only the last 160,000 characters, and the document ends where the log ends.
        EXPECT_EQ(log.size(), BugReport::logLimit);
        EXPECT_TRUE(log.endsWith(QStringLiteral("\u00E9END")));
        EXPECT_TRUE(log.startsWith(QStringLiteral("aaaa")));
    }

    // A command that cannot be started ends like one that printed nothing, and make() still
    // completes.
    BugReport::Sources missing = sources(dir.filePath(QStringLiteral("no-such-tool")));
    EXPECT_TRUE(make({}, missing).endsWith(heading + unread));
}

TEST_F(BugReportDocument, CrashSectionHoldsTheThreeNewestReportsOfTheApp) {
    EXPECT_EQ(BugReport::describeCrashes(dir.filePath(QStringLiteral("missing"))),
              QStringLiteral("none recorded for Velmora"));

    QDir reports(dir.filePath(QStringLiteral("Reports")));
    ASSERT_TRUE(reports.mkpath(QStringLiteral(".")));
    EXPECT_EQ(BugReport::describeCrashes(reports.path()),
              QStringLiteral("none recorded for Velmora"));

    // The times are set a minute apart, so the order does not depend on how fast the files are
    // written.
    const QDateTime base(QDate(2025, 1, 1), QTime(12, 0), QTimeZone::utc());
    writeFile(reports.filePath("Velmora-1.crash"), "oldest", base);
    writeFile(reports.filePath("Velmora-2.crash"), "older", base.addSecs(60));
    // Longer than the limit, to show that a crash report keeps its beginning and loses "tail", the
    // reverse of the log.
    writeFile(reports.filePath("Velmora-3.crash"), QByteArray(5000, 'x') + "tail",
              base.addSecs(120));
    // Unreadable as text, it still takes one of the three places: its heading appears with nothing
    // below it, and Velmora-2 does not move up.
    writeFile(reports.filePath("Velmora-4.crash"), "\xff\xfe not text", base.addSecs(180));
    writeFile(reports.filePath("Velmora-5.crash"), "newest", base.addSecs(240));
    // The newest of all, yet absent from the result: other programs' reports are left out before
    // the three are picked, or only two would remain.
    writeFile(reports.filePath("Other-9.crash"), "someone else", base.addSecs(300));

    const QString expected = QStringLiteral("--- Velmora-5.crash\nnewest\n\n"
                                            "--- Velmora-4.crash\n\n\n"
                                            "--- Velmora-3.crash\n") +
                             QString(BugReport::crashLimit, 'x');
    EXPECT_EQ(BugReport::describeCrashes(reports.path()), expected);
}

TEST(BugReportMachine, TheBuildNumberIsACommitOfTheCheckoutItWasBuiltFrom) {
    const QString source = qEnvironmentVariable("VELMORA_SOURCE_DIR");
    // exists() is enough here, since .git is a plain file in a linked worktree and a folder
    // elsewhere.
    if (source.isEmpty() || !QFileInfo::exists(source + "/.git"))
        GTEST_SKIP() << "built outside a git checkout";
    const std::optional<QString> build = BugReport::buildNumber();
    ASSERT_TRUE(build);
    const QRegularExpressionMatch match =
        QRegularExpression("^([0-9]+)-([0-9a-f]{7,})$").match(*build);
    ASSERT_TRUE(match.hasMatch()) << build->toStdString();
    QProcess git;
    // Counts the commits reachable from the hash in the build number, not from HEAD, so the test
    // still holds when commits were added after the build.
    git.start("git", {"-C", source, "rev-list", "--count", match.captured(2)});
    ASSERT_TRUE(git.waitForFinished());
    EXPECT_EQ(git.exitCode(), 0) << "a commit of this checkout";
    EXPECT_EQ(QString::fromUtf8(git.readAllStandardOutput()).trimmed(), match.captured(1))
        << "the count of that commit";
    EXPECT_TRUE(BugReport::version().endsWith(" (" + *build + ")"));
}

// A part that is not known becomes "?", in the version as in the system readers. PRETTY_NAME wins
// over NAME, and values are taken with or without quotes.
TEST(BugReportMachine, VersionAndSystemFiles) {
    EXPECT_EQ(BugReport::version(QStringLiteral("1.4"), QStringLiteral("57")), "1.4 (57)");
    EXPECT_EQ(BugReport::version(QStringLiteral("1.4"), std::nullopt), "1.4 (?)");
    EXPECT_EQ(BugReport::version(std::nullopt, QStringLiteral("57")), "? (57)");

    QTemporaryDir dir;
    const QString osRelease = dir.filePath("os-release");
    writeFile(osRelease,
              "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    EXPECT_EQ(BugReport::osVersion(osRelease), "Debian GNU/Linux 12 (bookworm)");
    writeFile(osRelease, "ID=arch\nNAME=Arch Linux\n");
    EXPECT_EQ(BugReport::osVersion(osRelease), "Arch Linux");
    EXPECT_EQ(BugReport::osVersion(dir.filePath("none")), "?");

    const QString cpu = dir.filePath("cpuinfo");
    // The "model" line comes first and starts like "model name", so the whole key has to match. Of
    // the repeated entries, one for each processor, a single name is returned.
    writeFile(cpu, "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 140\n"
                   "model name\t: Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\nprocessor\t: 1\n"
                   "model name\t: Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n");
    EXPECT_EQ(BugReport::chip(cpu), "Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
    writeFile(cpu, "processor\t: 0\nBogoMIPS\t: 48.00\n"); // no model name (some ARM boards)
    EXPECT_EQ(BugReport::chip(cpu), "?");
}

// The model comes from the firmware's DMI table: maker and product, either alone when
// only one is there, nothing at all where neither is (the line is then left out).
TEST(BugReportMachine, ModelIsReadFromTheFirmwareTable) {
    struct Case {
        const char* vendor;  // sys_vendor's bytes, none when the file is missing
        const char* product; // product_name's bytes, likewise
        std::optional<QString> model;
    };
    // A product that already begins with the maker's full name is not given it twice, as in the
    // third row. In the second the maker ends in "Inc.", which the product lacks, so both are
    // kept. Runs of blanks shrink to one, and bytes that are not UTF-8 count as absent.
    const Case cases[] = {
        {"LENOVO\n", "20XW0055GE\n", "LENOVO 20XW0055GE"},
        {"Dell Inc.\n", "Dell XPS 13 9310\n", "Dell Inc. Dell XPS 13 9310"},
        {"Framework\n", "Framework Laptop\n", "Framework Laptop"},
        {nullptr, "  QEMU   Standard PC \n", "QEMU Standard PC"},
        {"ASUSTeK COMPUTER INC.\n", nullptr, "ASUSTeK COMPUTER INC."},
        {"\n", " \n", std::nullopt},
        {"\xFF\xFE", "\xC3", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        QTemporaryDir dmi;
        // No file at all for a null entry, which is a different case from the file holding only a
        // line feed.
        if (c.vendor) writeFile(dmi.filePath("sys_vendor"), c.vendor);
        if (c.product) writeFile(dmi.filePath("product_name"), c.product);
        EXPECT_EQ(BugReport::model(dmi.path()), c.model)
            << (c.vendor ? c.vendor : "-") << " / " << (c.product ? c.product : "-");
    }
    // Only regular files are read: a FIFO in their place would hold the report up for good.
    QTemporaryDir dmi;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dmi.filePath("product_name")).constData(), 0600), 0);
    writeFile(dmi.filePath("sys_vendor"), "LENOVO\n");
    // The FIFO counts as a missing product, so the maker stands alone.
    EXPECT_EQ(BugReport::model(dmi.path()), "LENOVO");
}

// No model line where the firmware names none; the keys another app holds, by name.
TEST_F(BugReportDocument, LeavesOutAModelNobodyNamesAndNamesTheHeldKeys) {
    const QString log = script(dir, "log", "printf x");
    BugReport::Sources s = sources(log);
    s.model = std::nullopt;
    // Listed as 7, 0 but kept in a sorted set, so the report names 0 first: "volume up, mute".
    s.mediaKeysHeld = {7, 0};
    const QString report = make(QString(), s);
    EXPECT_TRUE(report.contains("\nMedia keys (volume and brightness in the notch): held by "
                                "another app: volume up, mute\n"));
    // Both lines in one search string show that the absent model leaves no empty line between
    // them.
    EXPECT_TRUE(report.contains("Operating system: Debian GNU/Linux 12 (bookworm)\n"
                                "Chip: Intel(R) Core(TM) i7-1165G7\n"))
        << report.toStdString();
    EXPECT_FALSE(report.contains("Model:"));
}

TEST(BugReportMachine, ThePermissionLineReadsWhetherTheMediaKeysAreOurs) {
    test::FakeAccessibility keys;
    keys.trusted = false;
    keys.held = {7};
    EXPECT_FALSE(BugReport::Sources::current(&keys).mediaKeysAllowed);
    EXPECT_EQ(BugReport::Sources::current(&keys).mediaKeysHeld, std::set<qint64>{7});
    // The held keys stay as they were, so the permission alone turns mediaKeysAllowed to true.
    keys.trusted = true;
    EXPECT_TRUE(BugReport::Sources::current(&keys).mediaKeysAllowed);
}

TEST(BugReportMachine, JournalCommandReadsThisProcessOfTheLastThreeHours) {
    const BugReport::LogCommand command = BugReport::journalCommand();
    EXPECT_EQ(command.executable, "/usr/bin/journalctl");
    EXPECT_EQ(command.timeout, 25);
    EXPECT_TRUE(command.arguments.contains("--user"));
    // The journal's field for the process name, here that of the test program: renaming its
    // executable changes the expected argument.
    EXPECT_TRUE(command.arguments.contains("_COMM=test_settings"));
    // Takes the option together with its neighbour, since "-3h" means something only directly
    // after "--since". It matches the "last 3h" in the report's log heading.
    EXPECT_EQ(command.arguments.mid(command.arguments.indexOf("--since"), 2),
              QStringList({"--since", "-3h"}));
}
