// A panel window going over full-screen windows and back under openbox, in a second copy
// of this program on Qt's xcb platform (the helper below). Leaving the window manager takes
// its answer: the interface thread does not wait for it. The helper holds the X server
// while it calls, so the window manager cannot answer before the call returns; its
// scheduler moves only when the helper says so.
#include "platform/linux/X11PanelWindows.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Where the window stands, as "viewable override-redirect on-the-root", each 0 or 1.
QString panelWindowState(xcb_connection_t* c, xcb_window_t window, xcb_window_t root) {
    auto* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    const QString state = QStringLiteral("%1 %2 %3")
                              .arg(attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                              .arg(attributes && attributes->override_redirect)
                              .arg(tree && tree->parent == root);
    free(attributes);
    free(tree);
    return state;
}

void tellPanelTest(const QString& line) {
    std::fprintf(stdout, "panel: %s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

// Not a test of its own: the test below runs it in a second process.
TEST(X11PanelWindowsHelper, Run) {
    if (qEnvironmentVariableIsEmpty("VELMORA_PANEL_WINDOWS_HELPER"))
        GTEST_SKIP() << "runs only inside the window manager test";
    ManualScheduler scheduler;
    X11PanelWindows windows(scheduler);
    ASSERT_TRUE(windows.isConnected());
    xcb_connection_t* c =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    QWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                    Qt::WindowDoesNotAcceptFocus);
    window.setGeometry(100, 100, 200, 100);
    window.create();
    windows.prepare(window);
    window.show();
    const auto id = xcb_window_t(window.winId());
    const auto state = [&] { return panelWindowState(c, id, root); };
    // Runs the main loop until the window stands as `wanted`; the state it ends in.
    const auto until = [&](const QString& wanted) {
        waitUntil([&] { return state() == wanted; }, 10000);
        return state();
    };
    // Calls with the server held: what the call itself did, before any other client acts.
    const auto held = [&](auto&& call) {
        xcb_grab_server(c);
        call();
        const QString after = state();
        xcb_ungrab_server(c);
        xcb_flush(c);
        return after;
    };

    // Until the test has looked at the window as it stands (a line on the input).
    const auto waitForTest = [] {
        char line[8];
        (void)::read(STDIN_FILENO, line, sizeof line);
    };

    tellPanelTest("managed " + QString::number(id) + " " + until("1 0 0"));
    tellPanelTest("over-call " + held([&] { windows.setOverFullScreen(window, true); }));
    tellPanelTest("over " + until("1 1 1"));
    waitForTest();
    tellPanelTest("back-call " + held([&] { windows.setOverFullScreen(window, false); }));
    tellPanelTest("back " + until("1 0 0"));
    waitForTest();
    // A window manager that keeps the window: the panel is mapped over all the same once
    // the limit has passed on the scheduler.
    const QString limited = held([&] {
        windows.setOverFullScreen(window, true);
        tellPanelTest("limit-before " + state());
        scheduler.advance(X11PanelWindows::releaseLimit);
    });
    tellPanelTest("limit " + limited);
    tellPanelTest("done ok");
}

TEST(X11PanelWindows, GoingOverFullScreenWaitsForTheWindowManagerWithoutBlocking) {
    XvfbServer xvfb;
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), x), QString());

    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", xvfb.display());
    env.insert("VELMORA_PANEL_WINDOWS_HELPER", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=X11PanelWindowsHelper.Run", "-platform", "xcb"});
    QString output;
    // The rest of the helper's line that starts with `prefix`.
    const auto line = [&](const QString& prefix) {
        QString found;
        waitUntil(
            [&] {
                output += QString::fromUtf8(helper.readAllStandardOutput());
                for (const QString& l : output.split('\n'))
                    if (l.startsWith("panel: " + prefix + " ")) found = l.mid(8 + prefix.size());
                return !found.isEmpty() || helper.state() == QProcess::NotRunning;
            },
            20000);
        return found.toStdString();
    };

    const QString managed = QString::fromStdString(line("managed"));
    ASSERT_TRUE(managed.endsWith("1 0 0")) << "a dock in openbox's frame: " << line("managed");
    const auto panel = xcb_window_t(managed.section(' ', 0, 0).toULong());

    // The call only unmaps: it does not wait for openbox, which cannot answer meanwhile.
    EXPECT_EQ(line("over-call"), "0 0 0") << "unmapped, still in the frame";
    // Once openbox has let it go, it is mapped on its own at the top of the stack; the
    // helper's scheduler has not moved, so that came from openbox's answer.
    EXPECT_EQ(line("over"), "1 1 1");
    const auto onTop = [&] {
        const auto tops = x.topLevelWindows();
        return !tops.empty() && tops.back() == panel;
    };
    EXPECT_TRUE(waitUntil(onTop)) << "the panel is not on top";
    helper.write("go\n");

    // Back among the docks: mapped again for openbox to take in, with its states.
    EXPECT_EQ(line("back-call").substr(0, 3), "0 0") << "no longer override-redirect";
    EXPECT_EQ(line("back"), "1 0 0");
    EXPECT_TRUE(x.hasAtom(panel, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
    EXPECT_EQ(x.property(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
              std::vector<std::uint32_t>{0xFFFFFFFF});
    helper.write("go\n");

    // Openbox does not answer before the limit: the panel is mapped over then.
    EXPECT_EQ(line("limit-before"), "0 0 0");
    EXPECT_EQ(line("limit"), "1 1 0");
    EXPECT_EQ(line("done"), "ok");
    helper.terminate();
    if (!helper.waitForFinished(5000)) helper.kill();
}
