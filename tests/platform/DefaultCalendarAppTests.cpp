/*
 * Tests how a calendar event is handed to the user's default calendar program. For each kind of
 * handler the test builds a home folder with a fake program, a desktop entry and a default for
 * text/calendar. It then starts this same test binary again, filtered to the helper test, with
 * that home in the environment. The helper prints what the app reported, the fake program writes
 * down its arguments, and the parent compares both.
 */
#include "platform/linux/DefaultCalendarApp.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

using namespace velmora;
using test::waitUntil;

namespace {

// The ID starts with a dash and holds a space, "&", "#" and "@", so it shows whether it stays a
// single argument and is escaped within a URL.
const CalendarEventLocation calendarHandOffEvent{"team-calendar", "-stand up&go#1@example.com",
                                    QStringLiteral("20261214T090000Z")};

// A failed assertion leaves only this function and not the test that called it, though the test is
// still marked as failed.
void writeHandlerFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

// Runs in a child process with a home of its own, as GLib reads the XDG folders once per
// process: asks the default handler to show `calendarHandOffEvent`, or starts it alone when it cannot.
TEST(DefaultCalendarAppHelper, Run) {
    // An ordinary run of all tests does not set the variable, so the helper is skipped there.
    const QString home = qEnvironmentVariable("VELMORA_CALENDAR_HELPER_HOME");
    if (home.isEmpty()) GTEST_SKIP() << "runs only inside the hand-off test";
    // Has to come before the app object, because GLib keeps the folders it reads first.
    test::useHome(home);
    DefaultCalendarApp app;
    const bool shown = app.openEvent(calendarHandOffEvent);
    // The calendar is started alone only if the event could not be shown, so a shown event always
    // prints "opened 1" too.
    const bool opened = shown || app.openCalendarApp();
    std::printf("shown %d opened %d\n", shown, opened);
}

// Each handler is a fake program that writes its arguments, one a line, next to itself.
TEST(DefaultCalendarApp, ShowsOneEventInGnomeCalendarAndEvolutionAndOpensAnyOtherHandler) {
    struct Case {
        const char* desktopId;
        const char* exec; // after the program's path
        QStringList arguments;
        const char* result;
    };
    // GNOME Calendar gets the three parts joined by colons in one argument, unescaped. Evolution
    // gets a URL in which the space becomes %20, "&" %26, "#" %23 and "@" %40. Another handler
    // starts without arguments, its %U dropped.
    const Case cases[] = {
        // As Flatpak exports it: the markers and field codes go, the rest stays.
        {"org.gnome.Calendar", " --file-forwarding org.gnome.Calendar @@u %U @@",
         {"--file-forwarding", "org.gnome.Calendar",
          "--uuid=team-calendar:-stand up&go#1@example.com:20261214T090000Z"},
         "shown 1 opened 1"},
        {"org.gnome.Evolution", " %U",
         {"calendar:///?source-uid=team-calendar&comp-uid=-stand%20up%26go%231%40example.com"
          "&comp-rid=20261214T090000Z"},
         "shown 1 opened 1"},
        {"org.kde.korganizer", " %U", {}, "shown 0 opened 1"},
        {nullptr, "", {}, "shown 0 opened 0"},
    };
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const Case& c : cases) {
        const QString name = c.desktopId ? QString::fromUtf8(c.desktopId) : QStringLiteral("none");
        const QString home = root.filePath(name);
        const QString applications = home + "/.local/share/applications";
        ASSERT_TRUE(QDir().mkpath(applications));
        ASSERT_TRUE(QDir().mkpath(home + "/.config"));
        ASSERT_TRUE(QDir().mkpath(home + "/empty"));
        const QString program = home + "/handler";
        const QString arguments = program + ".args";
        if (c.desktopId) {
            // Writes to a ".part" file and renames it when done, so once the ".args" file exists
            // it is complete.
            writeHandlerFile(program, "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                           "mv \"$0.part\" \"$0.args\"\n");
            QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            writeHandlerFile(applications + '/' + name + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=Calendar\nMimeType=text/calendar;\n"
                  "Exec=" + program.toUtf8() + c.exec + "\n");
            writeHandlerFile(home + "/.config/mimeapps.list",
                  "[Default Applications]\ntext/calendar=" + name.toUtf8() + ".desktop\n");
        }

        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_CALENDAR_HELPER_HOME", home);
        environment.insert("XDG_DATA_DIRS", home + "/empty"); // no system handler
        environment.insert("XDG_CONFIG_DIRS", home + "/empty");
        helper.setProcessEnvironment(environment);
        // Errors go straight to the test's own output, while standard output is kept for the check
        // below.
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=DefaultCalendarAppHelper.Run"});
        ASSERT_TRUE(helper.waitForFinished(20000)) << name.toStdString();
        EXPECT_TRUE(QString::fromUtf8(helper.readAllStandardOutput()).contains(c.result))
            << name.toStdString();
        if (!c.desktopId) continue;
        // The handler is a separate process and may still be writing after the helper has ended.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(arguments); })) << name.toStdString();
        QFile file(arguments);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // A handler without arguments leaves an empty file, which splits into one empty string;
        // removing that gives the empty list the case expects.
        lines.removeLast(); // after the last line's newline
        EXPECT_EQ(lines, c.arguments) << name.toStdString();
    }
}
