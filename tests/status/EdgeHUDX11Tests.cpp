// The edge HUD on a real X server: a second copy of this program (the helper below, on
// Qt's xcb platform) runs the controller with the real X11 panel windows over a private
// Xvfb laid out as the 1512 x 982 reference display, shows a volume level, and the test
// looks at the panel as another X client would and clicks through it.
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeScreens.h"
#include "support/XvfbServer.h"

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/PreferenceDomain.h"
#include "core/Scheduler.h"
#include "notch/ActivityCenter.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11PanelWindows.h"
#include "status/EdgeHUDController.h"
#include "status/EdgeHUDView.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdio>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int screenWidth = 1512;
constexpr int screenHeight = 982;

// The test's own X client: a window below the panel, clicks through XTest, and the
// panel's geometry and input shape.
class XClient {
public:
    explicit XClient(const QString& display) {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    }
    ~XClient() { xcb_disconnect(m_c); }

    QRect frame(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        auto* place = xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, window, m_screen->root, 0, 0), nullptr);
        QRect r;
        if (geometry && place)
            r = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        free(geometry);
        free(place);
        return r;
    }
    bool isViewable(xcb_window_t window) {
        auto* a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return viewable;
    }
    std::size_t inputRectangles(xcb_window_t window) {
        auto* reply = xcb_shape_get_rectangles_reply(
            m_c, xcb_shape_get_rectangles(m_c, window, XCB_SHAPE_SK_INPUT), nullptr);
        const std::size_t n =
            reply ? std::size_t(xcb_shape_get_rectangles_rectangles_length(reply)) : 99;
        free(reply);
        return n;
    }
    xcb_window_t openWindowBelow() {
        const xcb_window_t w = xcb_generate_id(m_c);
        const std::uint32_t events = XCB_EVENT_MASK_BUTTON_PRESS;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_screen->root, 0, 0, screenWidth,
                          screenHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_EVENT_MASK, &events);
        xcb_map_window(m_c, w);
        sync();
        return w;
    }
    void clickAt(int x, int y) {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root,
                            std::int16_t(x), std::int16_t(y), 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    int pressesOn(xcb_window_t window) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS &&
                reinterpret_cast<xcb_button_press_event_t*>(e)->event == window)
                ++m_presses;
            free(e);
        }
        return m_presses;
    }
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    xcb_connection_t* m_c;
    xcb_screen_t* m_screen;
    int m_presses = 0;
};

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
    XClient x(xvfb.display());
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
        EXPECT_EQ(x.inputRectangles(panel), 0u) << "no input anywhere on the panel";

        // A click on the blob reaches the window below.
        const int before = x.pressesOn(below);
        x.clickAt(left == 0 ? 20 : screenWidth - 20, 262 + 150);
        EXPECT_TRUE(waitUntil([&] { return x.pressesOn(below) == before + 1; }, 5000)) << placement;

        helper.terminate();
        if (!helper.waitForFinished(5000)) helper.kill();
    }
}
