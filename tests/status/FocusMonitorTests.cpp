#include "agents/LogCapture.h"
#include "status/FocusMonitor.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using test::waitUntil;

namespace {

// A stand-in for the gsettings tool. "list-keys" lists the notification keys unless the
// folder holds "no-schema"; "monitor" notes its launch in "launches", prints "lines",
// and then ends when the folder holds "exit" (once it also holds "go", while it holds
// "hold"), or runs until it is ended.
const char* fakeGsettings = R"(#!/bin/sh
dir=$(dirname "$0")
case "$1" in
list-keys)
    [ -e "$dir/no-schema" ] && exit 1
    printf 'application-children\nshow-banners\nshow-in-lock-screen\n'
    exit 0 ;;
monitor)
    echo "$*" >> "$dir/launches"
    [ -e "$dir/lines" ] && cat "$dir/lines"
    if [ -e "$dir/exit" ]; then
        while [ -e "$dir/hold" ] && [ ! -e "$dir/go" ]; do sleep 0.05; done
        exit 0
    fi
    exec sleep 600 ;;
esac
exit 2
)";

class FocusMonitorTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath(QStringLiteral("gsettings")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(fakeGsettings);
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        script.close();
        monitor =
            std::make_unique<FocusMonitor>(scheduler, FocusMonitor::Program{script.fileName()});
        monitor->onChange = [this](const QString& mode, bool isOn) {
            changes.push_back({mode, isOn});
        };
    }
    void TearDown() override { monitor.reset(); }

    void touch(const QString& name, const QByteArray& content = {}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QStringList launches() {
        QFile file(folder.filePath(QStringLiteral("launches")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The stream has ended and a relaunch waits.
    bool waitForEnd() {
        return waitUntil([&] { return !monitor->isFollowing() && launches().size() > 0; });
    }

    QTemporaryDir folder;
    test::ManualScheduler scheduler;
    std::unique_ptr<FocusMonitor> monitor;
    std::vector<std::pair<QString, bool>> changes;
    const QString dnd = FocusMonitor::doNotDisturbMode;
};

} // namespace

TEST_F(FocusMonitorTest, ReportsDoNotDisturbTurningOnAndOffOnce) {
    touch(QStringLiteral("lines"), "Monitoring show-banners\n"
                                   "show-banners: false\n"
                                   "show-banners: false\n"
                                   "show-banners: maybe\n"
                                   "other-key: true\n"
                                   "show-banners:true\n"
                                   "show-banners: true\n"
                                   "  show-banners: false  \n"
                                   "show-banners: true"); // no line feed yet: not a line
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 3; }));
    EXPECT_EQ(changes,
              (std::vector<std::pair<QString, bool>>{{dnd, true}, {dnd, false}, {dnd, true}}));
    EXPECT_EQ(launches(), QStringList{"monitor org.gnome.desktop.notifications show-banners"});
    EXPECT_TRUE(monitor->isFollowing());

    monitor->setEnabled(false);
    EXPECT_FALSE(monitor->isFollowing());
}

TEST_F(FocusMonitorTest, TurningOffBeforeAnyModeTurnedOnReportsAnEmptyMode) {
    touch(QStringLiteral("lines"), "show-banners: true\n");
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (std::vector<std::pair<QString, bool>>{{QString(), false}}));
}

TEST_F(FocusMonitorTest, RelaunchesAfterFiveTenAndFifteenSecondsThenGivesUp) {
    test::LogCapture log;
    touch(QStringLiteral("exit"));
    monitor->setEnabled(true);
    for (int end = 1; end <= 3; ++end) {
        ASSERT_TRUE(waitForEnd()) << end;
        ASSERT_EQ(launches().size(), end);
        scheduler.advance(end * 5.0 - 0.1);
        EXPECT_EQ(launches().size(), end) << "too early after end " << end;
        scheduler.advance(0.1);
        ASSERT_TRUE(waitUntil([&] { return launches().size() == end + 1; })) << end;
    }
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_TRUE(log.contains("Stopped following Focus changes after repeated failures"));
    scheduler.advance(60);
    EXPECT_EQ(launches().size(), 4);

    // Enabling again starts afresh; disabling while a relaunch waits cancels it.
    monitor->setEnabled(false);
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return launches().size() == 5; }));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "a fresh count relaunches after 5 s";
    monitor->setEnabled(false);
    scheduler.advance(5);
    test::processPostedEvents();
    EXPECT_EQ(launches().size(), 5);
}

TEST_F(FocusMonitorTest, AChangeStartsTheCountOfEndsAfresh) {
    touch(QStringLiteral("exit"));
    monitor->setEnabled(true);
    for (int end = 1; end <= 2; ++end) {
        ASSERT_TRUE(waitForEnd());
        scheduler.advance(end * 5.0);
        ASSERT_TRUE(waitUntil([&] { return launches().size() == end + 1; }));
    }
    ASSERT_TRUE(waitForEnd());
    // The fourth stream reports a change before it ends, so its end counts as the first.
    touch(QStringLiteral("lines"), "show-banners: false\n");
    touch(QStringLiteral("hold"));
    scheduler.advance(15);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    touch(QStringLiteral("go"));
    ASSERT_TRUE(waitUntil([&] { return !monitor->isFollowing(); }));
    scheduler.advance(5);
    EXPECT_TRUE(waitUntil([&] { return launches().size() == 5; }));
}

TEST_F(FocusMonitorTest, WithoutTheSettingTheMonitorStaysIdleAndSaysSoOnce) {
    test::LogCapture log;
    touch(QStringLiteral("no-schema"));
    monitor->setEnabled(true);
    const char* why = "the desktop has no org.gnome.desktop.notifications show-banners setting";
    ASSERT_TRUE(waitUntil([&] { return log.contains(why); }));
    monitor->setEnabled(false);
    monitor->setEnabled(true);
    test::processPostedEvents();
    EXPECT_EQ(log.lines.filter(why).size(), 1);
    EXPECT_TRUE(launches().isEmpty());
    EXPECT_FALSE(monitor->isFollowing());
}

TEST_F(FocusMonitorTest, AMissingToolIsLoggedAndNothingRuns) {
    test::LogCapture log;
    FocusMonitor missing(scheduler, FocusMonitor::Program{folder.filePath(QStringLiteral("none"))});
    missing.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return log.contains("Could not follow Focus changes"); }));
    EXPECT_FALSE(missing.isFollowing());
}
