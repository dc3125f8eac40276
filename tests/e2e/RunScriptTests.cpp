// `make run` without a display: scripts/run-velmora starts a virtual X server of its own
// and runs the program there. A probe stands in for the program and says where it runs.
#include "support/TestEnvironment.h"
#include "support/XvfbServer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace velmora::test;

namespace {

bool isTaken(int number) {
    return QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
}

} // namespace

// Other X servers hold every display number the tests take first (:90 to :98): the
// program still runs on the script's own server, which is gone once the program ends.
TEST(RunScript, WithoutADisplayTheProgramRunsOnTheScriptsOwnServer) {
    std::vector<std::unique_ptr<XvfbServer>> others;
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool full = true;
        for (int number = 90; number <= 98; ++number)
            full = full && isTaken(number);
        if (full) break;
        others.push_back(std::make_unique<XvfbServer>(64, 64));
        ASSERT_EQ(others.back()->start(), QString());
    }

    // The displays held before the script runs: its own is none of them.
    std::set<int> held;
    for (int number = 0; number < 300; ++number)
        if (isTaken(number)) held.insert(number);

    QTemporaryDir folder;
    const QString probe = folder.filePath("probe");
    {
        QFile file(probe);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "echo \"display $DISPLAY\"\n"
                   "xdpyinfo >/dev/null 2>&1 && echo connected\n");
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    script.setProcessEnvironment(env);
    script.start(qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/scripts/run-velmora", {probe});
    ASSERT_TRUE(script.waitForFinished(30000));
    const QString output = QString::fromUtf8(script.readAllStandardOutput());
    const QString errors = QString::fromUtf8(script.readAllStandardError());
    EXPECT_EQ(script.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(output.contains("connected")) << output.toStdString();
    const QRegularExpressionMatch display = QRegularExpression("display :(\\d+)").match(output);
    ASSERT_TRUE(display.hasMatch()) << output.toStdString();
    const int number = display.captured(1).toInt();
    EXPECT_FALSE(held.contains(number)) << "ran on :" << number << ", another server's display";
    EXPECT_TRUE(waitUntil(
        [&] { return !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); }, 5000))
        << "the script's server ends with it";
}
