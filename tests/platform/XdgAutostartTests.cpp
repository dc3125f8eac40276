/*
 * Checks a per-user autostart entry through its whole life on real files in temporary folders:
 * written, read back as a status, switched on again, removed. The status is worked out from the
 * entry's content, so several tests write the file by hand at entryPath() and then ask what the
 * object makes of it. Failures come back as an optional text, with nullopt for success, and the
 * failure tests also check that the status is unchanged. The last test covers only the quoting of
 * the program path.
 */
#include "platform/linux/XdgAutostart.h"
#include "support/SmallFilesystem.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using Status = LoginItems::Status;

namespace {

// A file that cannot be opened reads as an empty string, so a missing entry fails the content
// checks instead of stopping the test.
QString read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(XdgAutostart, RegisteringWritesAnEntryAndUnregisteringRemovesIt) {
    QTemporaryDir home;
    // Neither config nor autostart exists yet, so registering must work without the folder being
    // there beforehand.
    XdgAutostart autostart(home.filePath("config/autostart"), "/usr/bin/velmora");
    EXPECT_EQ(autostart.status(), Status::notRegistered);
    EXPECT_EQ(autostart.unregisterApp(), std::nullopt) << "nothing to remove is no failure";

    EXPECT_EQ(autostart.registerApp(), std::nullopt);
    EXPECT_EQ(autostart.status(), Status::enabled);
    EXPECT_TRUE(autostart.entryPath().endsWith("/autostart/com.tarrow.velmora.desktop"));
    const QString entry = read(autostart.entryPath());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    // The newlines on both sides pin the whole line: a TryExec key or an added argument would not
    // match.
    EXPECT_TRUE(entry.contains("\nExec=\"/usr/bin/velmora\"\n"));

    EXPECT_EQ(autostart.unregisterApp(), std::nullopt);
    EXPECT_EQ(autostart.status(), Status::notRegistered);
    EXPECT_FALSE(QFile::exists(autostart.entryPath()));
}

TEST(XdgAutostart, AnEntryTheDesktopWillNotStartCountsAsNotRegisteredUntilSwitchedOn) {
    // Spaces around the equals sign and 1 or 0 for a boolean count, while a commented line or a
    // key in a later group does not.
    const struct {
        const char* lines;
        Status status;
    } cases[] = {
        {"Hidden = true\n", Status::notRegistered},
        {"Hidden=1\n", Status::notRegistered},
        {"X-GNOME-Autostart-enabled=false\n", Status::notRegistered},
        {"X-GNOME-Autostart-enabled = 0\n", Status::notRegistered},
        {"X-GNOME-Autostart-enabled=true\nHidden=false\n", Status::enabled},
        {"#X-GNOME-Autostart-enabled=false\n", Status::enabled},
        {"[Desktop Action quit]\nX-GNOME-Autostart-enabled=false\nHidden=true\n", Status::enabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        QTemporaryDir home;
        XdgAutostart autostart(home.path(), "/usr/bin/velmora");
        QFile file(autostart.entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The case's lines land in the main group unless they open one of their own. Exec differs
        // from the program given above, yet some cases expect enabled, so the status does not hang
        // on that path.
        file.write(QByteArray("[Desktop Entry]\nType=Application\nExec=velmora\n") + c.lines);
        file.close();
        EXPECT_EQ(autostart.status(), c.status);
        // Switching on makes it start again.
        EXPECT_EQ(autostart.registerApp(), std::nullopt);
        EXPECT_EQ(autostart.status(), Status::enabled);
        const QSettings entry(autostart.entryPath(), QSettings::IniFormat);
        EXPECT_EQ(entry.value("Desktop Entry/X-GNOME-Autostart-enabled").toString(), "true");
        EXPECT_FALSE(entry.contains("Desktop Entry/Hidden"));
    }
}

TEST(XdgAutostart, AFolderThatCannotBeWrittenIsReportedAndChangesNothing) {
    QTemporaryDir home;
    QFile blocker(home.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    XdgAutostart autostart(home.filePath("autostart"), "/usr/bin/velmora");
    const auto error = autostart.registerApp();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(home.filePath("autostart"))) << error->toStdString();
    EXPECT_EQ(autostart.status(), Status::notRegistered);
}

TEST(XdgAutostart, AFullDiskIsReportedAndKeepsTheEntryThatWasThere) {
    QTemporaryDir home;
    test::SmallFilesystem disk(home.filePath("autostart"));
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    XdgAutostart autostart(disk.folder(), "/usr/bin/velmora");
    const QString hidden = "[Desktop Entry]\nType=Application\nExec=velmora\nHidden=true\n";
    QFile file(autostart.entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hidden.toUtf8());
    file.close();
    // Filled only once the old entry is on disk, so that the failed registration has something to
    // lose.
    disk.fill();
    const auto error = autostart.registerApp();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(qt_error_string(ENOSPC))) << error->toStdString();
    EXPECT_EQ(read(autostart.entryPath()), hidden);
    EXPECT_EQ(autostart.status(), Status::notRegistered);
}

TEST(XdgAutostart, ProgramPathsAreQuotedSoTheyStayOneArgument) {
    // Two layers of escaping add up: a single backslash is doubled by the quoting and again as a
    // string value, giving four. A quote gets one backslash, then that one is doubled. A line feed
    // becomes a backslash and an n, and a percent sign is doubled so that %u is not taken as a
    // field code.
    const struct {
        QString program, exec;
    } cases[] = {
        {"/usr/bin/velmora", R"("/usr/bin/velmora")"},
        {"/opt/My Apps/velmora", R"("/opt/My Apps/velmora")"},
        {"/tmp/a\"b$c`d", R"("/tmp/a\\"b\\$c\\`d")"},
        {"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},
        {"/tmp/100%u", R"("/tmp/100%%u")"},
        {"/tmp/line\nfeed/velmora", R"("/tmp/line\nfeed/velmora")"},
        {"/tmp/tab\tand\rreturn", R"("/tmp/tab\tand\rreturn")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostart::execValue(c.program), c.exec) << c.program.toStdString();
}
