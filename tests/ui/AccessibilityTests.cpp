/*
 * Checks how the desktop's animation switch becomes reduceMotion(), using a shell script in place
 * of the gsettings tool. The script answers \"get\" with the present value and \"monitor\" with
 * later changes, and each test waits for the result to arrive from these processes. The last test
 * also replaces the restart timer with a manual scheduler, so the back-off can be checked to the
 * hundredth of a second.
 */
#include "platform/linux/DesktopAccessibility.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Puts a stand-in gsettings tool (or none) first on PATH for one test.
struct ScopedTool {
    QTemporaryDir dir;
    // Saved before the constructor's body changes PATH, so the destructor can put it back.
    QByteArray oldPath = qgetenv("PATH");
    explicit ScopedTool(const QByteArray& script) {
        if (!script.isEmpty()) {
            QFile tool(dir.filePath("gsettings"));
            tool.open(QIODevice::WriteOnly);
            tool.write("#!/bin/sh\n" + script);
            tool.close();
            tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // A script needs the system folders after its own for cat, grep and sleep. Without one,
        // PATH is just the empty folder, so an installed gsettings cannot be found either.
        qputenv("PATH",
                script.isEmpty() ? dir.path().toUtf8() : dir.path().toUtf8() + ":/bin:/usr/bin");
    }
    ~ScopedTool() { qputenv("PATH", oldPath); }
};

} // namespace

TEST(DesktopAccessibility, ReduceMotionFollowsTheDesktopAnimationSwitch) {
    // Animations are off at the start, then turned on.
    ScopedTool tool("case \"$1\" in\n"
                    "get) echo false ;;\n"
                    "monitor) sleep 1; echo 'enable-animations: true'; exec sleep 30 ;;\n"
                    "esac\n");
    // Declared after the tool, so it is destroyed first, while the script and PATH are still in
    // place.
    DesktopAccessibility accessibility;
    EXPECT_TRUE(test::waitUntil([&] { return accessibility.reduceMotion(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !accessibility.reduceMotion(); }));
    EXPECT_FALSE(accessibility.reduceTransparency());
}

TEST(DesktopAccessibility, WithoutTheToolOrTheKeyMotionIsNotReduced) {
    for (const QByteArray& script : {QByteArray(), QByteArray("echo 'No such schema'; exit 1\n")}) {
        ScopedTool tool(script);
        DesktopAccessibility accessibility;
        // The condition is never true, so this simply waits out the limit and gives a wrong answer
        // time to arrive.
        test::waitUntil([] { return false; }, 300);
        EXPECT_FALSE(accessibility.reduceMotion());
    }
}

TEST(DesktopAccessibility, AWatchThatEndsIsStartedAgainWithABackOff) {
    // The first two watches end at once; the third reports a change and stays.
    ScopedTool tool("here=$(dirname \"$0\")\n"
                    "echo \"$1\" >> \"$here/calls\"\n"
                    "case \"$1\" in\n"
                    "get) cat \"$here/value\" ;;\n"
                    "monitor) [ $(grep -c monitor \"$here/calls\") -lt 3 ] && exit 1\n"
                    "  echo 'enable-animations: false'; exec sleep 30 ;;\n"
                    "esac\n");
    // The script keeps its log and its value beside itself in this folder. It logs a call before
    // counting, so the third monitor call counts itself and stays.
    const QString folder = tool.dir.path();
    const auto setValue = [&](const QByteArray& value) {
        QFile file(folder + "/value");
        file.open(QIODevice::WriteOnly);
        file.write(value + "\n");
    };
    const auto calls = [&](const char* command) {
        QFile file(folder + "/calls");
        file.open(QIODevice::ReadOnly);
        // The line end in the pattern makes only a complete logged line count.
        return int(file.readAll().count(QByteArray(command) + "\n"));
    };
    // Must be written before the object below starts the tool, which reads this file.
    setValue("false");
    test::ManualScheduler scheduler;
    DesktopAccessibility accessibility(scheduler);
    ASSERT_TRUE(test::waitUntil([&] { return accessibility.reduceMotion(); }));
    // A pending task means that the watch's end was noticed and its restart scheduled. Advancing
    // the scheduler earlier would miss it.
    ASSERT_TRUE(test::waitUntil([&] { return scheduler.pendingCount() == 1; }));

    // Animations were turned on while no watch ran: the restart reads the switch again.
    setValue("true");
    scheduler.advance(DesktopAccessibility::firstRestartDelay - 0.01);
    EXPECT_EQ(calls("monitor"), 1);
    scheduler.advance(0.01);
    ASSERT_TRUE(test::waitUntil([&] { return !accessibility.reduceMotion(); }));
    // One read at the start and one at the restart, which is how the change made in between was
    // found.
    EXPECT_EQ(calls("get"), 2);

    ASSERT_TRUE(test::waitUntil([&] { return scheduler.pendingCount() == 1; }));
    EXPECT_EQ(calls("monitor"), 2);
    setValue("false"); // as the third watch will report
    // The second delay is twice the first, again checked just before and at its end.
    scheduler.advance(2 * DesktopAccessibility::firstRestartDelay - 0.01);
    EXPECT_EQ(calls("monitor"), 2);
    scheduler.advance(0.01);
    ASSERT_TRUE(test::waitUntil([&] { return calls("monitor") == 3; }));
    EXPECT_TRUE(test::waitUntil([&] { return accessibility.reduceMotion(); }));
    // The third watch is still running, so no restart is waiting.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}
