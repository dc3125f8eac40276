// The edge HUD on a real X server: a second copy of this program (the helper below, on
// Qt's xcb platform) runs the controller with the real X11 panel windows over a private
// Xvfb laid out as the 1512 x 982 reference display, shows a volume level, and the test
// looks at the panel as another X client would and clicks through it; under openbox, with
// and without picom, over a focused full-screen window.
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeScreens.h"
#include "support/Compositor.h"
#include "support/ManualScheduler.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/PreferenceDomain.h"
#include "core/Scheduler.h"
#include "activity/ActivityCenter.h"
#include "notch/FullScreenMonitor.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11PanelWindows.h"
#include "platform/linux/X11WindowList.h"
#include "notchui/EdgeHUDController.h"
#include "notchui/EdgeHUDView.h"

#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int screenWidth = 1512;
constexpr int screenHeight = 982;

} // namespace

// Not a test of its own: the end-to-end tests below run it in a second process. With
// VELMORA_EDGE_HELPER_FULL_SCREEN it follows the display's real screens and full-screen
// windows, and shows a volume level on each line "volume" on its input; else it stands on
// the reference display and shows one at once. The level's display time runs on a
// scheduler of its own that moves only on a line "clear", so that a busy machine cannot
// end it before the test has looked; the panel's own motion keeps the machine's time.
// It ends with its input.
TEST(EdgeHUDHelper, Run) {
    const QString placement = qEnvironmentVariable("VELMORA_EDGE_HELPER");
    if (placement.isEmpty()) GTEST_SKIP() << "runs only inside the end-to-end test";
    const bool fullScreen = qEnvironmentVariableIsSet("VELMORA_EDGE_HELPER_FULL_SCREEN");
    PreferenceDomain preferences;
    AppSettings settings(preferences);
    settings.setHudPlacement(fromRaw<HUDPlacement>(placement).value_or(HUDPlacement::leftEdge));
    ManualScheduler displayTime;
    ActivityCenter activities(displayTime);
    FakeAccessibility accessibility;
    ActivityEnvironment env{AnimationClock::shared(), BootTimeScheduler::shared(),
                            SystemClock::shared(), &accessibility};
    FakeScreens referenceScreens;
    referenceScreens.list = {FakeScreens::builtIn()};
    QtScreens screens;
    X11WindowList windowList;
    FullScreenMonitor monitor(screens, windowList, windowList, BootTimeScheduler::shared());
    X11PanelWindows windows(BootTimeScheduler::shared());
    ASSERT_TRUE(windows.isConnected());
    EdgeHUDController hud(
        settings, activities,
        fullScreen ? EdgeHUDPlatform{screens, windows, &QtScreens::desktopRect, env, &monitor}
                   : EdgeHUDPlatform{referenceScreens, windows,
                                     [](const Rect& r) {
                                         return QtScreens::toDesktop(
                                             r, QRect(0, 0, screenWidth, screenHeight));
                                     },
                                     env});
    QEventLoop loop;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char line[64];
        const ssize_t size = ::read(STDIN_FILENO, line, sizeof line);
        if (size <= 0) {
            commands.setEnabled(false);
            loop.quit();
            return;
        }
        for (const QByteArray& command : QByteArray(line, size).split('\n')) {
            if (command == "volume") activities.show(TransientActivity::volume(0.5f, false));
            if (command == "clear")
                displayTime.advance(TransientActivity::volume(0.5f, false).duration());
        }
    });
    if (!fullScreen) activities.show(TransientActivity::volume(0.5f, false));
    std::fprintf(stdout, "edge: ready %llu\n",
                 static_cast<unsigned long long>(hud.panel().windowHandle()->winId()));
    std::fflush(stdout);
    loop.exec();
}

namespace {

// The helper in its own process on the X server; 0 when it did not get ready.
xcb_window_t startEdgeHelper(QProcess& helper, const QString& display, const char* placement,
                         bool fullScreen) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("VELMORA_EDGE_HELPER", placement);
    if (fullScreen) environment.insert("VELMORA_EDGE_HELPER_FULL_SCREEN", "1");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endsWithTheTest(helper);
    helper.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=EdgeHUDHelper.Run", "-platform", "xcb"});
    QString output;
    if (!waitUntil(
            [&] {
                output += QString::fromUtf8(helper.readAllStandardOutput());
                return output.contains("edge: ready ") && output.contains('\n');
            },
            60000))
        return 0;
    return xcb_window_t(output.section("edge: ready ", 1).section('\n', 0, 0).toULong());
}

void stopEdgeHelper(QProcess& helper) {
    helper.terminate();
    if (!helper.waitForFinished(5000)) helper.kill();
}

} // namespace

TEST(EdgeHUDX11, VolumeAtTheLeftEdgeStandsWhereItShouldAndLetsClicksThrough) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display(), screenWidth, screenHeight);
    const xcb_window_t below = x.openWindowBelow();

    for (const auto& [placement, left] : {std::pair("leftEdge", 0), std::pair("rightEdge", 1072)}) {
        QProcess helper;
        const xcb_window_t panel = startEdgeHelper(helper, xvfb.display(), placement, false);
        ASSERT_NE(panel, 0u) << placement;

        // 440 x 300, its centre 42 % of the height below the top: (x, 262) top-left on X.
        EXPECT_TRUE(waitUntil([&] { return x.frame(panel) == QRect(left, 262, 440, 300); }, 30000))
            << placement << ": " << x.frame(panel).x() << "," << x.frame(panel).y();
        EXPECT_TRUE(x.isViewable(panel));
        EXPECT_EQ(x.inputShape(panel).size(), 0u) << "no input anywhere on the panel";

        // A click on the blob reaches the window below.
        const int before = x.pressesOn(below);
        x.moveTo(left == 0 ? 20 : screenWidth - 20, 262 + 150);
        x.click();
        EXPECT_TRUE(waitUntil([&] { return x.pressesOn(below) == before + 1; }, 30000))
            << placement;

        stopEdgeHelper(helper);
    }
}

// A focused full-screen window stands above the window manager's docks. A volume level
// shown at the right edge over it shows all the same: the panel goes above the video while
// the blob is out, and back among the docks once it has been pulled in. The video keeps
// the focus, its full screen, its size and its place at the top of the window manager's
// stack. Without a compositor and with one (picom).
class EdgeHUDX11FullScreen : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(, EdgeHUDX11FullScreen, testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Composited" : "Uncomposited");
                         });

TEST_P(EdgeHUDX11FullScreen, AVolumeLevelShowsOverAFocusedFullScreenWindow) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display(), screenWidth, screenHeight);
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), x), QString());
    Compositor picom;
    if (GetParam()) {
        const QString problem = picom.start(xvfb.display(), x);
        if (!problem.isEmpty()) GTEST_SKIP() << problem.toStdString();
    }
    std::string failure;
    const xcb_window_t video = WindowManager::openFullScreenWindow(x, failure);
    ASSERT_NE(video, 0u) << failure;

    QProcess helper;
    const xcb_window_t panel = startEdgeHelper(helper, xvfb.display(), "rightEdge", true);
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(panel); }, 30000));
    EXPECT_EQ(x.frame(panel), QRect(screenWidth - 440, 262, 440, 300));
    // Nothing shown: the panel stays among the docks, below the video.
    ASSERT_TRUE(waitUntil([&] { return x.isAbove(video, panel); }, 30000));

    const auto untouched = [&](const char* when) {
        EXPECT_EQ(x.inputFocus(), video) << when;
        EXPECT_EQ(x.activeWindow(), video) << when;
        EXPECT_TRUE(x.hasAtom(video, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN")) << when;
        EXPECT_EQ(x.frame(video), QRect(0, 0, screenWidth, screenHeight)) << when;
        EXPECT_TRUE(x.isViewable(video)) << when;
        const auto order = x.stacking();
        EXPECT_TRUE(!order.empty() && order.back() == video) << when << ": top of the stack";
    };
    // The blob, black against the white video, grows out of the right edge at the
    // panel's middle.
    const QPoint inBlob(screenWidth - 8, 262 + 150);
    const auto shows = [&] { return qGray(x.screenshot().pixel(inBlob)) < 40; };
    EXPECT_FALSE(shows());

    helper.write("volume\n");
    ASSERT_TRUE(helper.waitForBytesWritten(1000));
    EXPECT_TRUE(waitUntil([&] { return x.isAbove(panel, video) && shows(); }, 30000))
        << "the level over the video";
    // Once grown out (204 high for a level), for the picture.
    waitUntil([&] {
        const QImage screen = x.screenshot();
        int high = 0;
        for (int y = 262; y < 262 + 300; ++y)
            high += qGray(screen.pixel(screenWidth - 3, y)) < 40;
        return high > 180;
    });
    // The panel's part of the screen.
    savePng(x.screenshot().copy(screenWidth - 440, 262, 440, 300),
            snapshotPath(GetParam() ? "hud-over-video-composited" : "hud-over-video"));
    EXPECT_TRUE(x.inputShape(panel).empty()) << "clicks still pass through";
    untouched("shown");

    // Cleared once its time has run, pulled in, and a second later back below the video.
    helper.write("clear\n");
    ASSERT_TRUE(helper.waitForBytesWritten(1000));
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto managed = x.managedWindows();
            return std::find(managed.begin(), managed.end(), panel) != managed.end() &&
                   x.isAbove(video, panel);
        },
        30000))
        << "the panel back below the video";
    EXPECT_FALSE(shows());
    untouched("pulled in");
    EXPECT_TRUE(x.hasAtom(panel, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));

    // And over it again with the next key.
    helper.write("volume\n");
    ASSERT_TRUE(helper.waitForBytesWritten(1000));
    EXPECT_TRUE(waitUntil([&] { return x.isAbove(panel, video) && shows(); }, 30000));
    untouched("shown again");
    stopEdgeHelper(helper);
}
