#include "fakes/FakeScreens.h"
#include "fakes/FakeSpaces.h"
#include "notch/FullScreenMonitor.h"
#include "platform/linux/X11WindowList.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;

// An application and, since Xvfb runs no window manager, the window manager's part too:
// it publishes the client list and the active window on the root window and sizes
// windows as it would for full screen.
class TestClient {
public:
    explicit TestClient(const QString& display) {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), &m_screenNumber);
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        m_screen = screens.data;
        xcb_ewmh_init_atoms_replies(&m_ewmh, xcb_ewmh_init_atoms(m_connection, &m_ewmh), nullptr);
    }
    ~TestClient() {
        xcb_ewmh_connection_wipe(&m_ewmh);
        xcb_disconnect(m_connection);
    }

    xcb_window_t openWindow(std::int32_t pid, QRect frame) {
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_screen->root,
                          std::int16_t(frame.x()), std::int16_t(frame.y()),
                          std::uint16_t(frame.width()), std::uint16_t(frame.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, 0, nullptr);
        xcb_ewmh_set_wm_pid(&m_ewmh, window, std::uint32_t(pid));
        xcb_map_window(m_connection, window);
        return window;
    }
    void setFullScreen(xcb_window_t window, bool on, QRect frame) {
        xcb_atom_t fullScreen = m_ewmh._NET_WM_STATE_FULLSCREEN;
        xcb_ewmh_set_wm_state(&m_ewmh, window, on ? 1 : 0, &fullScreen);
        const std::uint32_t values[] = {std::uint32_t(frame.x()), std::uint32_t(frame.y()),
                                        std::uint32_t(frame.width()),
                                        std::uint32_t(frame.height())};
        xcb_configure_window(m_connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    }
    void activate(xcb_window_t window) {
        xcb_ewmh_set_client_list(&m_ewmh, m_screenNumber, 1, &window);
        xcb_ewmh_set_active_window(&m_ewmh, m_screenNumber, window);
    }
    // The window goes away, and with it the window manager's record of it.
    void close(xcb_window_t window) {
        xcb_destroy_window(m_connection, window);
        xcb_ewmh_set_client_list(&m_ewmh, m_screenNumber, 0, nullptr);
        xcb_ewmh_set_active_window(&m_ewmh, m_screenNumber, XCB_NONE);
    }
    // Returns once the server has carried out every request sent so far.
    void sync() {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection = nullptr;
    int m_screenNumber = 0;
    xcb_screen_t* m_screen = nullptr;
    xcb_ewmh_connection_t m_ewmh{};
};

} // namespace

TEST(X11WindowListTest, FullScreenWindowPutsItsDisplayIntoTheMonitorsSet) {
    XvfbServer xvfb;
    const QString problem = xvfb.start();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

    X11WindowList windows(xvfb.display());
    ASSERT_TRUE(windows.isConnected());
    FakeScreens screens;
    screens.list = {FakeScreens::external(7, Rect(0, 0, screenWidth, screenHeight))};
    FakeSpaces spaces; // the covering window alone
    ManualScheduler scheduler;
    FullScreenMonitor monitor(screens, windows, spaces, scheduler);
    EXPECT_EQ(monitor.displays(), DisplayIDs{});

    // Count what reaches the monitor from the X server.
    int xChanges = 0;
    windows.onChange = [&xChanges, forward = windows.onChange] {
        ++xChanges;
        forward();
    };

    // Another process's window goes full screen and becomes the active one.
    TestClient client(xvfb.display());
    const QRect whole(0, 0, screenWidth, screenHeight);
    const xcb_window_t window = client.openWindow(xvfb.pid(), QRect(100, 100, 640, 480));
    client.setFullScreen(window, true, whole);
    client.activate(window);
    client.sync();
    ASSERT_TRUE(waitUntil([&] { return xChanges > 0; }));
    scheduler.advance(FullScreenMonitor::settleDelay);
    EXPECT_EQ(monitor.displays(), DisplayIDs{7});
    EXPECT_EQ(windows.frontmostProcess(), xvfb.pid());

    // It leaves full screen: the active window's own state and size changes tell.
    const auto settleAfter = [&](const std::function<void()>& change) {
        xChanges = 0;
        change();
        client.sync();
        ASSERT_TRUE(waitUntil([&] { return xChanges > 0; }));
        scheduler.advance(FullScreenMonitor::settleDelay);
    };
    settleAfter([&] { client.setFullScreen(window, false, QRect(100, 100, 640, 480)); });
    EXPECT_EQ(monitor.displays(), DisplayIDs{});

    // Back to full screen, then the window is closed.
    settleAfter([&] { client.setFullScreen(window, true, whole); });
    EXPECT_EQ(monitor.displays(), DisplayIDs{7});
    settleAfter([&] { client.close(window); });
    EXPECT_EQ(monitor.displays(), DisplayIDs{});
}

TEST(X11WindowListTest, UnderAScaleFactorAFullScreenWindowStillCoversItsDisplay) {
    XvfbServer xvfb;
    const QString problem = xvfb.start();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

    // Qt shows the X screen at twice the scale: 640 x 400 logical pixels.
    const QRect logical(0, 0, screenWidth / 2, screenHeight / 2);
    X11WindowList windows(xvfb.display(), [&] {
        return std::vector<X11WindowList::LogicalScreen>{{logical, 2.0, 7}};
    });
    ASSERT_TRUE(windows.isConnected());
    FakeScreens screens;
    screens.list = {FakeScreens::external(7, Rect(0, 0, logical.width(), logical.height()))};
    FakeSpaces spaces; // the covering window alone
    ManualScheduler scheduler;
    FullScreenMonitor monitor(screens, windows, spaces, scheduler);

    TestClient client(xvfb.display());
    const xcb_window_t window =
        client.openWindow(xvfb.pid(), QRect(0, 0, screenWidth, screenHeight));
    client.setFullScreen(window, true, QRect(0, 0, screenWidth, screenHeight));
    client.activate(window);
    client.sync();
    EXPECT_TRUE(waitUntil([&] {
        monitor.refresh();
        return monitor.displays() == DisplayIDs{7};
    }));
}

TEST(X11WindowListTest, DevicePixelsBecomeLogicalPixelsOfTheDisplayThatHoldsTheWindow) {
    // Qt keeps each display's top-left corner and scales the rest from there.
    const std::vector<X11WindowList::LogicalScreen> layout{{QRect(0, 0, 1280, 800), 2.0, 1},
                                                           {QRect(2560, 0, 1920, 1080), 1.0, 2}};
    const std::vector<std::pair<QRectF, QRectF>> cases{
        {QRectF(0, 0, 2560, 1600), QRectF(0, 0, 1280, 800)},
        {QRectF(100, 200, 400, 300), QRectF(50, 100, 200, 150)},
        {QRectF(2600, 10, 100, 100), QRectF(2600, 10, 100, 100)},
        {QRectF(9000, 9000, 10, 10), QRectF(9000, 9000, 10, 10)},
    };
    for (const auto& [native, expected] : cases)
        EXPECT_EQ(X11WindowList::toLogical(native, layout), expected);
}

// Under a window manager (openbox) on two displays side by side: a full-screen window
// counts for the display it covers whatever its process (none given here) and wherever
// the focus is, as the desktops' own test; its changes are heard, not polled for.
TEST(X11WindowListTest, AFullScreenWindowCountsForItsDisplayWithoutAProcessOrTheFocus) {
    XvfbServer xvfb;
    const QString problem = xvfb.start();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    XClient x(xvfb.display());
    if (!x.splitIntoTwoDisplays()) GTEST_SKIP() << "the X server has no RandR 1.5 monitors";
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), x), QString());

    const int half = screenWidth / 2;
    X11WindowList windows(xvfb.display(), [&] {
        return std::vector<X11WindowList::LogicalScreen>{
            {QRect(0, 0, half, screenHeight), 1.0, 1},
            {QRect(half, 0, half, screenHeight), 1.0, 2}};
    });
    ASSERT_TRUE(windows.isConnected());
    FakeScreens screens;
    screens.list = {FakeScreens::external(1, Rect(0, 0, half, screenHeight)),
                    FakeScreens::external(2, Rect(half, 0, half, screenHeight))};
    ManualScheduler scheduler;
    FullScreenMonitor monitor(screens, windows, windows, scheduler);
    // Each step waits for the X server's word of a change since it began, then for the
    // answer.
    int heard = 0;
    windows.onChange = [&heard, forward = windows.onChange] {
        ++heard;
        forward();
    };
    const auto settlesOn = [&](const DisplayIDs& expected) {
        const bool settled = waitUntil([&] {
            scheduler.advance(FullScreenMonitor::settleDelay);
            return heard > 0 && monitor.displays() == expected;
        });
        heard = 0;
        return settled;
    };

    heard = 0;
    const xcb_window_t right =
        WindowManager::openFocusedWindow(x, QRect(half + 50, 100, 400, 300), "Video");
    ASSERT_NE(right, 0u);
    x.setFullScreen(right, true);
    ASSERT_TRUE(waitUntil([&] { return x.frame(right) == QRect(half, 0, half, screenHeight); }))
        << "openbox sizes the window to its display";
    EXPECT_TRUE(settlesOn({2})) << FullScreenRules::describe(monitor.displays()).toStdString();

    // The focus goes to a window on the other display.
    ASSERT_NE(WindowManager::openFocusedWindow(x, QRect(50, 100, 400, 300), "Editor"), 0u);
    EXPECT_TRUE(settlesOn({2})) << FullScreenRules::describe(monitor.displays()).toStdString();

    // The unfocused window leaves full screen, then goes back and is minimised.
    x.setFullScreen(right, false);
    EXPECT_TRUE(settlesOn({})) << FullScreenRules::describe(monitor.displays()).toStdString();
    x.setFullScreen(right, true);
    EXPECT_TRUE(settlesOn({2}));
    x.iconify(right);
    EXPECT_TRUE(settlesOn({}));
}

TEST(X11WindowListTest, WithoutADisplayNothingIsKnown) {
    X11WindowList windows(":nonexistent");
    EXPECT_FALSE(windows.isConnected());
    EXPECT_EQ(windows.frontmostProcess(), std::nullopt);
    EXPECT_EQ(windows.onScreenWindows(), std::nullopt);
    EXPECT_EQ(windows.managedDisplaySpaces(), std::nullopt);
}
