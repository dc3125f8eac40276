#include "platform/linux/DesktopAccessibility.h"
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
    QByteArray oldPath = qgetenv("PATH");
    explicit ScopedTool(const QByteArray& script) {
        if (!script.isEmpty()) {
            QFile tool(dir.filePath("gsettings"));
            tool.open(QIODevice::WriteOnly);
            tool.write("#!/bin/sh\n" + script);
            tool.close();
            tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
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
    DesktopAccessibility accessibility;
    EXPECT_TRUE(test::waitUntil([&] { return accessibility.reduceMotion(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !accessibility.reduceMotion(); }));
    EXPECT_FALSE(accessibility.reduceTransparency());
}

TEST(DesktopAccessibility, WithoutTheToolOrTheKeyMotionIsNotReduced) {
    for (const QByteArray& script : {QByteArray(), QByteArray("echo 'No such schema'; exit 1\n")}) {
        ScopedTool tool(script);
        DesktopAccessibility accessibility;
        test::waitUntil([] { return false; }, 300);
        EXPECT_FALSE(accessibility.reduceMotion());
    }
}
