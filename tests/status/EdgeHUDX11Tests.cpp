// The edge HUD on a real X server: a second copy of this program (the helper below, on
// Qt's xcb platform) runs the controller with the real X11 panel windows over a private
// Xvfb laid out as the 1512 x 982 reference display, shows a volume level, and the test
// looks at the panel as another X client would and clicks through it.
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeScreens.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/PreferenceDomain.h"
#include "core/Scheduler.h"
#include "activity/ActivityCenter.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11PanelWindows.h"
#include "notchui/EdgeHUDController.h"
#include "notchui/EdgeHUDView.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int screenWidth = 1512;
constexpr int screenHeight = 982;

} // namespace

// Not a test of its own: the end-to-end test below runs it in a second process.
TEST(EdgeHUDHelper, Run) {
    const QString placement = qEnvironmentVariable("VELMORA_EDGE_HELPER");
    if (placement.isEmpty()) GTEST_SKIP() << "runs only inside the end-to-end test";
    PreferenceDomain preferences;
    AppSettings settings(preferences);
    settings.setHudPlacement(fromRaw<HUDPlacement>(placement).value_or(HUDPlacement::leftEdge));
    ActivityCenter activities(BootTimeScheduler::shared());
    FakeAccessibility accessibility;
    ActivityEnvironment env{AnimationClock::shared(), BootTimeScheduler::shared(),
                            SystemClock::shared(), &accessibility};
    FakeScreens screens;
    screens.list = {FakeScreens::builtIn()};
    X11PanelWindows windows;
    ASSERT_TRUE(windows.isConnected());
    EdgeHUDController hud(settings, activities,
                          {screens, windows,
                           [](const Rect& r) {
                               return QtScreens::toDesktop(r,
                                                           QRect(0, 0, screenWidth, screenHeight));
                           },
                           env});
    activities.show(TransientActivity::volume(0.5f, false));
    std::fprintf(stdout, "edge: ready %llu\n",
                 static_cast<unsigned long long>(hud.panel().windowHandle()->winId()));
    std::fflush(stdout);
    QEventLoop loop;
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(EdgeHUDX11, VolumeAtTheLeftEdgeStandsWhereItShouldAndLetsClicksThrough) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display(), screenWidth, screenHeight);
    const xcb_window_t below = x.openWindowBelow();

    for (const auto& [placement, left] : {std::pair("leftEdge", 0), std::pair("rightEdge", 1072)}) {
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", xvfb.display());
        environment.insert("VELMORA_EDGE_HELPER", placement);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=EdgeHUDHelper.Run", "-platform", "xcb"});
        QString output;
        ASSERT_TRUE(waitUntil(
            [&] {
                output += QString::fromUtf8(helper.readAllStandardOutput());
                return output.contains("edge: ready ") && output.contains('\n');
            },
            10000))
            << placement;
        const auto panel =
            xcb_window_t(output.section("edge: ready ", 1).section('\n', 0, 0).toULong());

        // 440 x 300, its centre 42 % of the height below the top: (x, 262) top-left on X.
        EXPECT_TRUE(waitUntil([&] { return x.frame(panel) == QRect(left, 262, 440, 300); }, 5000))
            << placement << ": " << x.frame(panel).x() << "," << x.frame(panel).y();
        EXPECT_TRUE(x.isViewable(panel));
        EXPECT_EQ(x.inputShape(panel).size(), 0u) << "no input anywhere on the panel";

        // A click on the blob reaches the window below.
        const int before = x.pressesOn(below);
        x.moveTo(left == 0 ? 20 : screenWidth - 20, 262 + 150);
        x.click();
        EXPECT_TRUE(waitUntil([&] { return x.pressesOn(below) == before + 1; }, 5000)) << placement;

        helper.terminate();
        if (!helper.waitForFinished(5000)) helper.kill();
    }
}
