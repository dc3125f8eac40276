/*
 * Tests a monitor that keeps the set of displays in full screen, judged from the desktop list and
 * from windows covering a display. The fixture hands it fakes that a test edits; refresh() or
 * windows.changed() then makes it read them again. Creating it already takes a reading, so
 * starting conditions must be set before makeMonitor(). Time moves through the manual scheduler,
 * and results show in displays(), the change count, the read count and the captured log lines.
 */
#include "fakes/FakeScreens.h"
#include "fakes/FakeSpaces.h"
#include "fakes/FakeWindowList.h"
#include "notch/FullScreenMonitor.h"
#include "support/ManualScheduler.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr std::int32_t otherApp = 4242;

// Collects the full-screen monitor's log lines while it lives.
class FullScreenLog {
public:
    FullScreenLog() {
        // Qt takes a plain function as handler, so it reaches the live object's list through a
        // static pointer, set before the handler is installed. Two such objects at once would
        // share that pointer.
        s_lines = &lines;
        m_previous = qInstallMessageHandler(&FullScreenLog::handle);
    }
    ~FullScreenLog() {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        // Messages of other categories are dropped here, not passed on to the previous handler.
        if (s_lines && QByteArray(context.category) == "com.tarrow.velmora.FullScreen")
            s_lines->append(message);
    }
    static inline QStringList* s_lines = nullptr;
    QtMessageHandler m_previous = nullptr;
};

struct MonitorTest : ::testing::Test {
    FakeScreens screens;
    FakeWindowList windows;
    FakeSpaces spaces;
    ManualScheduler scheduler;
    FullScreenLog log;
    int changes = 0;

    MonitorTest() {
        screens.list = {FakeScreens::builtIn(1),
                        FakeScreens::external(2, Rect(1512, 0, 1920, 1080))};
        spaces.uuids = {{1, "AAAA-1111"}, {2, "BBBB-2222"}};
        // An empty list is a readable desktop list without full-screen spaces; an unset one cannot
        // be read, and then the windows alone decide.
        spaces.entries = QList<QVariantMap>{};
        windows.frontmost = otherApp;
    }

    std::unique_ptr<FullScreenMonitor> makeMonitor() {
        auto monitor = std::make_unique<FullScreenMonitor>(screens, windows, spaces, scheduler);
        // Attached after construction, so the first reading cannot raise the count. The callback
        // captures the fixture, which outlives the monitor a test holds as a local.
        monitor->onChange = [this] { ++changes; };
        return monitor;
    }

    // A window of `pid` exactly over the primary display.
    void coverPrimary(std::int32_t pid = otherApp) {
        windows.windows = std::vector<WindowInfo>{{pid, 0, QRectF(0, 0, 1512, 982)}};
    }
};

} // namespace

TEST_F(MonitorTest, FirstReadingAtStartReportsNothing) {
    spaces.entries = QList<QVariantMap>{FakeSpaces::entry("BBBB-2222", 4)};
    auto monitor = makeMonitor();
    EXPECT_EQ(monitor->displays(), DisplayIDs{2});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(log.lines, QStringList{"Full screen on displays [2]"});
}

TEST_F(MonitorTest, CombinesFullScreenSpacesWithCoveringWindows) {
    auto monitor = makeMonitor();
    spaces.entries = QList<QVariantMap>{FakeSpaces::entry("bbbb-2222", 4)};
    coverPrimary();
    monitor->refresh();
    EXPECT_EQ(monitor->displays(), (DisplayIDs{1, 2}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(log.lines.last(), "Full screen on displays [1, 2]");
}

TEST_F(MonitorTest, OnlyTheSpacesDecideWithoutAnotherFrontApplication) {
    auto monitor = makeMonitor();
    spaces.entries = QList<QVariantMap>{FakeSpaces::entry("AAAA-1111", 0)};
    struct Case {
        const char* name;
        std::optional<std::int32_t> frontmost;
        bool listReadable;
    };
    const std::vector<Case> cases{
        {"this process in front", std::int32_t(QCoreApplication::applicationPid()), true},
        {"nothing in front", std::nullopt, true},
        {"window list unreadable", otherApp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.frontmost = c.frontmost;
        // The covering window belongs to the process in front, so the first case shows that this
        // process's own window does not count.
        coverPrimary(c.frontmost.value_or(otherApp));
        if (!c.listReadable) windows.windows.reset();
        monitor->refresh();
        EXPECT_EQ(monitor->displays(), DisplayIDs{});
    }
    EXPECT_EQ(changes, 0);

    // Without the desktop list the covering window alone decides.
    spaces.entries.reset();
    windows.frontmost = otherApp;
    coverPrimary();
    monitor->refresh();
    EXPECT_EQ(monitor->displays(), DisplayIDs{1});
}

TEST_F(MonitorTest, AnUnchangedSetNeitherLogsNorReports) {
    coverPrimary();
    auto monitor = makeMonitor();
    const auto linesAtStart = log.lines.size();
    monitor->refresh();
    windows.changed();
    // Runs the delayed reading that changed() scheduled; like the two before it, it finds {1}
    // again.
    scheduler.advance(FullScreenMonitor::settleDelay);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(log.lines.size(), linesAtStart);
}

TEST_F(MonitorTest, EachChangeReadsAtOnceAndOnceMoreWhenSettled) {
    auto monitor = makeMonitor();
    const int atStart = windows.reads;
    windows.changed();
    scheduler.advance(0.2);
    windows.changed();
    scheduler.advance(0.3);
    windows.changed();
    EXPECT_EQ(windows.reads, atStart + 3);

    // The window reaches its final size after the last change: only the settled
    // reading sees it, and the two earlier delayed readings never run.
    coverPrimary();
    // The changes came at 0, 0.2 and 0.5 s, so the settled reading is due at 1.3 s, 0.8 s after
    // the last. This step stops at 1.29 s, past 0.8 and 1.0 s, where the earlier delayed readings
    // would have run.
    scheduler.advance(0.79);
    EXPECT_EQ(windows.reads, atStart + 3);
    EXPECT_EQ(monitor->displays(), DisplayIDs{});
    scheduler.advance(0.01);
    EXPECT_EQ(windows.reads, atStart + 4);
    EXPECT_EQ(monitor->displays(), DisplayIDs{1});
    EXPECT_EQ(changes, 1);
    scheduler.advance(10.0);
    EXPECT_EQ(windows.reads, atStart + 4);
}

TEST_F(MonitorTest, ChangesAfterTheMonitorIsGoneAreIgnored) {
    auto monitor = makeMonitor();
    windows.changed();
    monitor.reset();
    windows.changed();
    // Goes past the time of the reading queued before the reset, which must not run on a destroyed
    // monitor.
    scheduler.advance(1.0);
    EXPECT_EQ(changes, 0);
}
