// Whose window a click at the pointer reaches, as the X server stacks, maps and shapes the
// windows under a real window manager (openbox), with and without a compositor (picom):
// a window of the process's own is reached only where nothing covers it and while it is on
// the current desktop; the tray icon docked in another program's panel is the process's own.
#include "notchkit/Brand.h"
#include "platform/linux/X11Pointer.h"
#include "platform/linux/X11TrayIcon.h"
#include "platform/linux/XcbDisplay.h"
#include "support/Compositor.h"
#include "support/TestEnvironment.h"
#include "support/TestTray.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

struct X11WindowUnderPointerTest : testing::TestWithParam<bool> {
    void SetUp() override {
        const QString error = xvfb.start();
        if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
        other.emplace(xvfb.display());
        own.emplace(xvfb.display());
        ASSERT_EQ(wm.start(xvfb.display(), *other), QString());
        if (GetParam()) {
            ASSERT_EQ(compositor.start(xvfb.display(), *other), QString());
        }
        ownConnection = xcb_connect(xvfb.display().toLocal8Bit().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(ownConnection));
    }
    void TearDown() override {
        if (ownConnection) xcb_disconnect(ownConnection);
    }
    // A window of this process's own, marked as the toolkit marks its windows.
    xcb_window_t openOwnWindow(QRect area, const char* title) {
        const xcb_window_t window = own->openApplicationWindow(area, title);
        markAsOwnWindow(ownConnection, window);
        xcb_flush(ownConnection);
        free(xcb_get_input_focus_reply(ownConnection, xcb_get_input_focus(ownConnection), nullptr));
        return window;
    }
    // Whether the window manager is done taking the window in: it is shown (WM_STATE
    // Normal, which the walk to a frame's client reads) and its frame's size is told. A
    // busy machine can show the frame a moment before that.
    bool isManaged(xcb_window_t window) {
        const auto state = other->property(window, "WM_STATE", other->atom("WM_STATE"));
        return !state.empty() && state.front() == 1 /* NormalState */ &&
               other->property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).size() == 4;
    }
    // The window's place on the root with its border.
    QRect outerRect(xcb_window_t window) {
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
            ownConnection, xcb_get_geometry(ownConnection, window), nullptr));
        const QRect inner = other->frame(window);
        if (!geometry) return inner;
        const int border = geometry->border_width;
        return inner.adjusted(-border, -border, border, border);
    }
    // The own window the pointer at (x, y) is over: 0 for none of ours.
    std::optional<quintptr> at(X11Pointer& pointer, int x, int y) {
        other->moveTo(x, y);
        const auto under = pointer.windowUnderPointer();
        if (!under) return std::nullopt;
        return under->ownWindow;
    }

    XvfbServer xvfb;
    std::optional<XClient> other; // another program
    std::optional<XClient> own;   // the app's windows, made on a connection of their own
    WindowManager wm;
    Compositor compositor;
    xcb_connection_t* ownConnection = nullptr;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(, X11WindowUnderPointerTest, testing::Bool(), [](const auto& info) {
    return info.param ? "WithACompositor" : "WithoutACompositor";
});

TEST_P(X11WindowUnderPointerTest, OnlyWhatAClickReachesIsTheAppsOwn) {
    X11Pointer pointer(xvfb.display());
    ASSERT_TRUE(pointer.isConnected());
    const xcb_window_t settings = openOwnWindow(QRect(100, 100, 400, 300), "Settings");
    ASSERT_TRUE(waitUntil([&] { return other->isViewable(settings); }));
    EXPECT_EQ(at(pointer, 300, 250), quintptr(settings)) << "the settings window";
    EXPECT_EQ(at(pointer, 1000, 700), quintptr(0)) << "the bare desktop";

    // Another program's window over most of it: only the part left in sight is reached.
    const xcb_window_t cover =
        WindowManager::openFocusedWindow(*other, QRect(200, 150, 500, 400), "Editor");
    ASSERT_NE(cover, 0u);
    // The window manager raises it as it gives it the focus, on a busy machine a little later.
    ASSERT_TRUE(waitUntil([&] { return other->isAbove(cover, settings); }, 10000));
    EXPECT_EQ(at(pointer, 300, 250), quintptr(0)) << "another program's window over the settings";
    EXPECT_EQ(at(pointer, 130, 130), quintptr(settings)) << "the settings' corner in sight";

    // On another desktop the window manager takes it out of sight: nothing of it is reached.
    other->askWindowManager(settings, "_NET_WM_DESKTOP", {1, 2});
    ASSERT_TRUE(waitUntil([&] { return !other->isViewable(settings); }));
    EXPECT_EQ(at(pointer, 130, 130), quintptr(0)) << "the desktop where the settings were";

    // The tray icon, docked in another program's panel, is the app's own.
    QMenu menu;
    menu.addAction(QStringLiteral("Quit Velmora"));
    TestTray tray(xvfb.display(), *other, QRect(20, 740, 120, 40), qRgb(0, 0, 0));
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", xvfb.display().toLocal8Bit());
    const auto icon = X11TrayIcon::open(Brand::menuBarIcon(), QStringLiteral("Velmora"), menu);
    qputenv("DISPLAY", display);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return tray.poll() == icon->window() && other->isViewable(icon->window());
    }));
    const QRect iconFrame = other->frame(icon->window());
    EXPECT_EQ(at(pointer, iconFrame.center().x(), iconFrame.center().y()),
              quintptr(icon->window()))
        << "the tray icon";
    EXPECT_EQ(at(pointer, iconFrame.right() + 30, iconFrame.center().y()), quintptr(0))
        << "the tray's panel beside it";
}

// The window manager's frame of a window of the app's own is the app's own wherever the
// click lands on it: its title bar, its border and its body. Another program's frame names
// that program.
TEST_P(X11WindowUnderPointerTest, TheFrameOfAnOwnWindowIsTheAppsOwn) {
    X11Pointer pointer(xvfb.display());
    ASSERT_TRUE(pointer.isConnected());
    const xcb_window_t settings = openOwnWindow(QRect(100, 120, 400, 300), "Settings");
    ASSERT_TRUE(waitUntil([&] { return other->isViewable(settings) && isManaged(settings); }));
    const xcb_window_t frame = other->topLevel(settings);
    ASSERT_NE(frame, settings) << "openbox frames the window";
    const QRect client = other->frame(settings);
    const QRect outer = outerRect(frame);
    ASSERT_LT(outer.top(), client.top()) << "a title bar above the window";

    const struct {
        const char* name;
        QPoint at;
    } places[] = {
        {"the title bar", {client.center().x(), (outer.top() + client.top()) / 2}},
        {"the frame's left edge", {outer.left(), client.center().y()}},
        {"the frame's bottom edge", {client.center().x(), outer.bottom()}},
        {"the body", client.center()},
    };
    for (const auto& place : places) {
        EXPECT_EQ(at(pointer, place.at.x(), place.at.y()), quintptr(settings)) << place.name;
    }

    // Another program's window, naming its process on this machine, beside it.
    const xcb_window_t editor = other->openApplicationWindow(QRect(600, 120, 300, 200), "Editor");
    const std::uint32_t process = 4242;
    const QByteArray host = ownHostName();
    xcb_change_property(ownConnection, XCB_PROP_MODE_REPLACE, editor,
                        internAtom(ownConnection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &process);
    xcb_change_property(ownConnection, XCB_PROP_MODE_REPLACE, editor, XCB_ATOM_WM_CLIENT_MACHINE,
                        XCB_ATOM_STRING, 8, std::uint32_t(host.size()), host.constData());
    // Once answered on that connection, the server has the names before any later question.
    free(xcb_get_input_focus_reply(ownConnection, xcb_get_input_focus(ownConnection), nullptr));
    ASSERT_TRUE(waitUntil([&] { return other->isViewable(editor) && isManaged(editor); }));
    const QRect editorClient = other->frame(editor);
    const QRect editorOuter = outerRect(other->topLevel(editor));
    for (const QPoint p : {QPoint(editorClient.center().x(),
                                  (editorOuter.top() + editorClient.top()) / 2),
                           editorClient.center()}) {
        other->moveTo(p.x(), p.y());
        const auto under = pointer.windowUnderPointer();
        ASSERT_TRUE(under);
        EXPECT_FALSE(under->isOwn());
        EXPECT_EQ(under->processes, std::vector<std::uint32_t>{process});
    }
}
