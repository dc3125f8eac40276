// A panel window going over full-screen windows and back under openbox, in a second copy
// of this program on Qt's xcb platform (the helper below). Leaving the window manager takes
// its answer: the interface thread does not wait for it. The helper holds the X server
// while it calls, so the window manager cannot answer before the call returns; its
// scheduler moves only when the helper says so.
#include "platform/linux/X11PanelWindows.h"
#include "platform/linux/XcbReply.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// A second copy of this program on Qt's xcb platform, running the helper test `filter` with
// `variable` set. It reports lines "panel: <name> <values>"; `line` waits for one.
struct PanelHelper {
    PanelHelper(const QString& display, const char* variable, const char* filter) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert(variable, "1");
        env.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=") + filter, "-platform", "xcb"});
    }
    // The rest of the helper's line named `name`, or nothing once the helper has ended.
    std::string line(const QString& name, int timeoutMs) {
        QString found;
        waitUntil(
            [&] {
                output += QString::fromUtf8(process.readAllStandardOutput());
                for (const QString& l : output.split('\n'))
                    if (l.startsWith("panel: " + name + " ")) found = l.mid(8 + name.size());
                return !found.isEmpty() || process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found.toStdString();
    }
    QProcess process;
    QString output;
};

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

    PanelHelper run(xvfb.display(), "VELMORA_PANEL_WINDOWS_HELPER", "X11PanelWindowsHelper.Run");
    QProcess& helper = run.process;
    const auto line = [&](const QString& name) { return run.line(name, 20000); };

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

namespace {

// Answers a round trip: the server has done every request sent before it.
void sync(xcb_connection_t* c) {
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The next event of `type` on a connection of the test's own (a minute at most).
xcb_generic_event_t* nextEvent(xcb_connection_t* c, std::uint8_t type) {
    for (int i = 0; i < 60000; ++i) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == type) return event;
            free(event);
        }
        QCoreApplication::processEvents();
        ::usleep(1000);
    }
    return nullptr;
}

} // namespace

// Not a test of its own: the test below runs it in a second process. A window manager of
// the helper's own takes the panel in as openbox does: it applies the panel's configure
// request, makes its frame at the root's corner, reparents the panel into it, and only
// after Qt has read its events places the frame where the panel asked to be, which sends
// the panel nothing.
TEST(X11PanelWindowsPlacementHelper, Run) {
    if (qEnvironmentVariableIsEmpty("VELMORA_PANEL_PLACEMENT_HELPER"))
        GTEST_SKIP() << "runs only inside the placement test";
    ManualScheduler scheduler;
    X11PanelWindows windows(scheduler);
    ASSERT_TRUE(windows.isConnected());
    xcb_connection_t* wm = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(wm));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(wm)).data;
    const std::uint32_t redirect =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        wm, xcb_change_window_attributes_checked(wm, screen->root, XCB_CW_EVENT_MASK, &redirect));
    ASSERT_EQ(error, nullptr) << "another window manager runs";

    QWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                    Qt::WindowDoesNotAcceptFocus);
    window.create();
    windows.prepare(window);
    // Placed after it was made, as the notch's panel is.
    window.setGeometry(230, 0, 200, 100);
    auto* configure =
        reinterpret_cast<xcb_configure_request_event_t*>(nextEvent(wm, XCB_CONFIGURE_REQUEST));
    ASSERT_NE(configure, nullptr);
    const std::uint32_t place[] = {std::uint32_t(configure->x), std::uint32_t(configure->y),
                                   configure->width, configure->height};
    xcb_configure_window(wm, configure->window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         place);
    free(configure);
    window.show();
    auto* map = reinterpret_cast<xcb_map_request_event_t*>(nextEvent(wm, XCB_MAP_REQUEST));
    ASSERT_NE(map, nullptr);
    const xcb_window_t panel = map->window;
    free(map);
    const xcb_window_t frame = xcb_generate_id(wm);
    xcb_create_window(wm, XCB_COPY_FROM_PARENT, frame, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_reparent_window(wm, panel, frame, 0, 0);
    xcb_map_window(wm, panel);
    sync(wm);
    // Qt reads the configure notice now, with the panel in the frame at the corner.
    waitUntil([&] { return window.position() == QPoint(0, 0); }, 5000);
    tellPanelTest(
        QStringLiteral("framed %1 %2").arg(window.position().x()).arg(window.position().y()));

    const std::uint32_t placed[] = {230, 0, 200, 100};
    xcb_configure_window(wm, frame,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         placed);
    xcb_map_window(wm, frame);
    sync(wm);
    waitUntil([&] { return window.isExposed() && window.position() == QPoint(230, 0); }, 5000);
    const QPoint local = window.mapFromGlobal(QPoint(240, 10));
    tellPanelTest(QStringLiteral("shown %1 %2 click %3 %4")
                      .arg(window.position().x())
                      .arg(window.position().y())
                      .arg(local.x())
                      .arg(local.y()));
    xcb_disconnect(wm);
}

// A window manager that places a panel's frame only after Qt has read where the panel is
// leaves Qt believing it at the frame's first place: a click would be looked for 230
// points beside where it came. Once shown, Qt knows where the panel is.
TEST(X11PanelWindows, QtKnowsWhereTheWindowManagerPlacedTheShownPanel) {
    XvfbServer xvfb;
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();

    PanelHelper helper(xvfb.display(), "VELMORA_PANEL_PLACEMENT_HELPER",
                       "X11PanelWindowsPlacementHelper.Run");
    EXPECT_EQ(helper.line("framed", 30000), "0 0")
        << "Qt read the panel's place while it was in the frame";
    EXPECT_EQ(helper.line("shown", 30000), "230 0 click 10 10");
    EXPECT_TRUE(helper.process.waitForFinished(10000));
    EXPECT_EQ(helper.process.exitCode(), 0) << helper.output.toStdString();
}

namespace {

// Splits the one screen of 2560x800 into two monitors side by side; Qt makes a screen of
// each. Empty on success, else what went wrong.
QString splitIntoTwoMonitors(const QString& display) {
    const QString xrandr = QStandardPaths::findExecutable("xrandr");
    if (xrandr.isEmpty()) return "xrandr is not installed";
    for (const QStringList& monitor : {QStringList{"left", "1280/338x800/211+0+0", "screen"},
                                       QStringList{"right", "1280/338x800/211+1280+0", "none"}}) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(xrandr, QStringList{"-display", display, "--setmonitor"} + monitor);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return "xrandr: " + QString::fromUtf8(process.readAll());
    }
    return {};
}

} // namespace

// Not a test of its own: the test below runs it in a second process, under a scale factor
// of 1.5 on a display of two monitors side by side. A panel shown on the right one, where
// nothing moved it: how many notices of a move it was sent.
TEST(X11PanelWindowsSecondScreenHelper, Run) {
    if (qEnvironmentVariableIsEmpty("VELMORA_PANEL_SECOND_SCREEN_HELPER"))
        GTEST_SKIP() << "runs only inside the second screen test";
    ManualScheduler scheduler;
    X11PanelWindows windows(scheduler);
    ASSERT_TRUE(windows.isConnected());
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QScreen* right = screens[0]->geometry().x() > 0 ? screens[0] : screens[1];
    ASSERT_EQ(right->geometry().topLeft(), QPoint(1280, 0)) << "Qt keeps a screen's corner";

    xcb_connection_t* watcher = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(watcher));
    QWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                    Qt::WindowDoesNotAcceptFocus);
    window.setScreen(right);
    window.setGeometry(1380, 0, 200, 100);
    window.create();
    windows.prepare(window);
    const auto id = xcb_window_t(window.winId());
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(watcher, id, XCB_CW_EVENT_MASK, &structure);
    sync(watcher);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }, 10000));
    // What the exposure set off has run, and what it sent has reached the server and,
    // from there, the watcher.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    sync(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    sync(watcher);
    int notices = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(watcher)) {
        if (event->response_type == (XCB_CONFIGURE_NOTIFY | 0x80)) ++notices;
        free(event);
    }
    auto* where = xcb_translate_coordinates_reply(
        watcher,
        xcb_translate_coordinates(watcher, id,
                                  xcb_setup_roots_iterator(xcb_get_setup(watcher)).data->root, 0,
                                  0),
        nullptr);
    ASSERT_NE(where, nullptr);
    tellPanelTest(QStringLiteral("shown %1 %2 notices %3")
                      .arg(where->dst_x)
                      .arg(where->dst_y)
                      .arg(notices));
    free(where);
    xcb_disconnect(watcher);
}

// Qt keeps a screen's corner where the server has it and scales only from there: a panel
// on a screen right of another is where Qt believes, though its place in points times the
// scale factor is not, and it is sent no notice of a move.
TEST(X11PanelWindows, APanelOnASecondScaledScreenIsLeftAsItIs) {
    XvfbServer xvfb(2560, 800);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    // A client stays connected throughout: the server forgets its monitors when the last
    // one leaves.
    XClient x(xvfb.display());
    const QString split = splitIntoTwoMonitors(xvfb.display());
    ASSERT_TRUE(split.isEmpty()) << split.toStdString();

    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", xvfb.display());
    env.insert("VELMORA_PANEL_SECOND_SCREEN_HELPER", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_SCALE_FACTOR", "1.5");
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=X11PanelWindowsSecondScreenHelper.Run", "-platform", "xcb"});
    QString output;
    waitUntil(
        [&] {
            output += QString::fromUtf8(helper.readAllStandardOutput());
            return helper.state() == QProcess::NotRunning;
        },
        30000);
    output += QString::fromUtf8(helper.readAllStandardOutput());
    EXPECT_TRUE(output.contains("panel: shown 1430 0 notices 0\n")) << output.toStdString();
    EXPECT_EQ(helper.exitCode(), 0) << output.toStdString();
}

namespace {

// The window of the next request of `type` that reached a window manager of the test's
// own on `wm` since the last look, after both connections' requests reached the server
// and Qt read its events; 0 without one. The request's place, for a configure request.
xcb_window_t nextRequest(xcb_connection_t* wm, std::uint8_t type, QRect* place = nullptr) {
    for (int turn = 0; turn < 3; ++turn) {
        sync(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
        sync(wm);
        QCoreApplication::processEvents();
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(wm)) {
        XcbReply<xcb_generic_event_t> owned(event);
        if ((event->response_type & 0x7f) != type) continue;
        if (type == XCB_CONFIGURE_REQUEST) {
            const auto* configure = reinterpret_cast<const xcb_configure_request_event_t*>(event);
            if (place) *place = QRect(configure->x, configure->y, configure->width, configure->height);
            return configure->window;
        }
        if (type == XCB_MAP_REQUEST) return reinterpret_cast<const xcb_map_request_event_t*>(event)->window;
    }
    return 0;
}

} // namespace

// Not a test of its own: the test below runs it in a second process. A window manager of
// the helper's own, taking over the screen, drops the panel's first requests, as openbox
// does while it starts; it takes the panel in only once it owns WM_S0.
TEST(X11PanelWindowsLostMapHelper, Run) {
    if (qEnvironmentVariableIsEmpty("VELMORA_PANEL_LOST_MAP_HELPER"))
        GTEST_SKIP() << "runs only inside the lost map test";
    ManualScheduler scheduler;
    X11PanelWindows windows(scheduler);
    ASSERT_TRUE(windows.isConnected());
    xcb_connection_t* wm = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(wm));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(wm)).data;
    const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_generic_error_t* error = xcb_request_check(
        wm, xcb_change_window_attributes_checked(wm, screen->root, XCB_CW_EVENT_MASK, &redirect));
    ASSERT_EQ(error, nullptr) << "another window manager runs";

    QWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                    Qt::WindowDoesNotAcceptFocus);
    window.create();
    windows.prepare(window);
    window.setGeometry(230, 0, 200, 100);
    window.show();
    const auto id = xcb_window_t(window.winId());
    const auto report = [&](const char* name, const QString& values) {
        tellPanelTest(QString::fromLatin1(name) + " " + values);
    };
    QRect place;
    // Dropped: the window manager was not reading yet.
    report("first", QStringLiteral("%1 %2")
                        .arg(nextRequest(wm, XCB_CONFIGURE_REQUEST) == id)
                        .arg(nextRequest(wm, XCB_MAP_REQUEST) == id));
    report("early", QString::number(nextRequest(wm, XCB_MAP_REQUEST) == id));
    scheduler.advance(X11PanelWindows::mapLimit);
    const bool configured = nextRequest(wm, XCB_CONFIGURE_REQUEST, &place) == id;
    report("again", QStringLiteral("%1 %2 %3,%4 %5x%6")
                        .arg(configured)
                        .arg(nextRequest(wm, XCB_MAP_REQUEST) == id)
                        .arg(place.x())
                        .arg(place.y())
                        .arg(place.width())
                        .arg(place.height()));
    // Dropped each time: asked less and less often, then no more.
    int asked = 1;
    for (int second = 0; second < 120; ++second) {
        scheduler.advance(1.0);
        asked += nextRequest(wm, XCB_MAP_REQUEST) == id;
    }
    report("dropped", QString::number(asked));

    // The window manager is ready and says so: the panel is asked for once more, and once
    // taken in it is left alone.
    const xcb_window_t owner = xcb_generate_id(wm);
    xcb_create_window(wm, XCB_COPY_FROM_PARENT, owner, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray selection = "WM_S0";
    auto* atom = xcb_intern_atom_reply(
        wm, xcb_intern_atom(wm, 0, std::uint16_t(selection.size()), selection.constData()),
        nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_set_selection_owner(wm, owner, atom->atom, XCB_CURRENT_TIME);
    free(atom);
    xcb_window_t mapped = 0;
    for (int turn = 0; turn < 100 && !mapped; ++turn) {
        scheduler.advance(X11PanelWindows::mapLimit);
        mapped = nextRequest(wm, XCB_MAP_REQUEST);
        if (!mapped) ::usleep(10000);
    }
    if (mapped == id) {
        // Placed where asked and mapped, as a window manager does.
        const std::uint32_t values[] = {std::uint32_t(place.x()), std::uint32_t(place.y()),
                                        std::uint32_t(place.width()), std::uint32_t(place.height())};
        xcb_configure_window(wm, id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_map_window(wm, id);
        sync(wm);
    }
    const bool exposed = waitUntil([&] { return window.isExposed(); }, 10000);
    int later = 0;
    for (int second = 0; second < 60; ++second) {
        scheduler.advance(1.0);
        later += nextRequest(wm, XCB_MAP_REQUEST) == id;
    }
    report("owner", QStringLiteral("%1 %2 %3").arg(mapped == id).arg(exposed).arg(later));
    xcb_disconnect(wm);
}

// A window manager that takes over the screen while the panel is shown drops its map
// request: the panel asks again (where it is to be, then the map) until it is mapped,
// less and less often; a window manager's arrival has it ask again.
TEST(X11PanelWindows, APanelWhoseMapRequestWasLostAsksAgain) {
    XvfbServer xvfb;
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();

    PanelHelper helper(xvfb.display(), "VELMORA_PANEL_LOST_MAP_HELPER",
                       "X11PanelWindowsLostMapHelper.Run");
    EXPECT_EQ(helper.line("first", 30000), "1 1");
    EXPECT_EQ(helper.line("early", 30000), "0") << "asked again before the limit";
    EXPECT_EQ(helper.line("again", 30000), "1 1 230,0 200x100");
    EXPECT_EQ(helper.line("dropped", 60000), std::to_string(X11PanelWindows::mapRepeats));
    EXPECT_EQ(helper.line("owner", 60000), "1 1 0");
    EXPECT_TRUE(helper.process.waitForFinished(10000));
    EXPECT_EQ(helper.process.exitCode(), 0) << helper.output.toStdString();
}
