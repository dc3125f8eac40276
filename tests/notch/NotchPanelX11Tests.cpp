// The notch on a real X server: the test starts Xvfb and runs the coordinator with the
// real X11 pieces in a second copy of this program (the helper below, on Qt's xcb
// platform), then drives the pointer with XTest and looks at the panels as another X
// client would.
#include "notch/NotchEnvironmentFixture.h"
#include "notch/NotchViewModelFixture.h"

#include "core/ObservationLoop.h"
#include "core/Scheduler.h"
#include "notchui/NotchCoordinator.h"
#include "notchui/NotchPalette.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11PanelWindows.h"
#include "platform/linux/X11Pointer.h"
#include "platform/linux/X11WindowList.h"
#include "support/Compositor.h"
#include "support/SettingsDaemon.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QBackingStore>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xcb/xcbext.h>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;

// The coordinator in its own process on the X server; its lines come back on stdout.
class Helper {
public:
    // With `pixels`, the helper saves each panel's pixels as painted there when sent
    // "pixels" (pixels()).
    // `fullScreen` is the full-screen behaviour's raw value; empty for the default.
    Helper(const QString& display, const QString& displayMode, const QString& scaleFactor = {},
           const QString& pixels = {}, const QString& fullScreen = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        if (!fullScreen.isEmpty()) env.insert("VELMORA_NOTCH_HELPER_FULL_SCREEN", fullScreen);
        if (!scaleFactor.isEmpty()) env.insert("QT_SCALE_FACTOR", scaleFactor);
        if (!pixels.isEmpty()) env.insert("VELMORA_NOTCH_HELPER_PIXELS", pixels);
        env.insert("VELMORA_NOTCH_HELPER", displayMode);
        env.insert("QT_QPA_PLATFORM", "xcb");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endsWithTheTest(m_process);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=NotchPanelHelper.Run", "-platform", "xcb"});
    }
    ~Helper() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }
    // Waits for a line of the helper's that starts with `prefix`.
    QString waitFor(const QString& prefix, int timeoutMs = 30000) {
        QString found;
        waitUntil(
            [&] {
                m_output += QString::fromUtf8(m_process.readAllStandardOutput());
                for (const QString& line : m_output.split('\n')) {
                    if (line.startsWith("notch: " + prefix)) found = line.mid(7);
                }
                return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }
    // Every line so far that starts with `prefix`.
    QStringList lines(const QString& prefix) {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        QStringList found;
        for (const QString& line : m_output.split('\n'))
            if (line.startsWith("notch: " + prefix)) found << line.mid(7);
        return found;
    }
    void forget() { m_output.clear(); }
    // Waits until the helper is ready with one notch, closed: that notch's panel window, or
    // 0 with what came instead in `failure`.
    xcb_window_t closedPanel(std::string& failure) {
        const QString ready = waitFor("ready", 60000);
        if (ready != "ready 1") {
            failure = "ready: " + ready.toStdString();
            return 0;
        }
        const QString first = waitFor("state");
        if (!first.endsWith("closed")) {
            failure = "state: " + first.toStdString();
            return 0;
        }
        return xcb_window_t(first.section(' ', 1, 1).toULong());
    }
    // Shows the theater activity, whose light glows under the closed notch.
    bool theater() {
        forget();
        m_process.write("theater\n");
        return m_process.waitForBytesWritten(1000) && !waitFor("theater").isEmpty();
    }
    // Asks for the panels' pixels and waits until they are saved.
    bool pixels() {
        forget();
        m_process.write("pixels\n");
        return m_process.waitForBytesWritten(1000) && !waitFor("pixels").isEmpty();
    }

private:
    QProcess m_process;
    QString m_output;
};

void say(const QString& line) {
    std::fprintf(stdout, "notch: %s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

class NotchPanelHelper : public NotchViewModelTest {};

// Not a test of its own: the end-to-end tests below run it in a second process.
TEST_F(NotchPanelHelper, Run) {
    const QString mode = qEnvironmentVariable("VELMORA_NOTCH_HELPER");
    if (mode.isEmpty()) GTEST_SKIP() << "runs only inside the end-to-end tests";
    settings.setDisplayMode(fromRaw<DisplayMode>(mode).value_or(DisplayMode::notchDisplay));
    if (auto behavior =
            fromRaw<FullScreenBehavior>(qEnvironmentVariable("VELMORA_NOTCH_HELPER_FULL_SCREEN")))
        settings.setFullScreenBehavior(*behavior);
    QtScreens screens;
    X11WindowList windows;
    X11Pointer pointer;
    X11PointerEvents pointerEvents;
    X11DragPasteboard drags;
    SleepNotifications sleepNotifications;
    SessionActivity session;
    X11PanelWindows panelWindows(BootTimeScheduler::shared());
    ASSERT_TRUE(pointer.isConnected() && pointerEvents.isConnected() && drags.isConnected());
    NotchPlatform platform{screens,
                           windows,
                           windows,
                           pointer,
                           pointerEvents,
                           drags,
                           sleepNotifications,
                           session,
                           panelWindows,
                           BootTimeScheduler::shared(),
                           SystemClock::shared(),
                           haptics,
                           &QtScreens::desktopRect};
    TestNotchEnvironment env{
        accessibility,           opener, icons, BootTimeScheduler::shared(), SystemClock::shared(),
        AnimationClock::shared()};
    NotchCoordinator coordinator(services, platform, env.environment);

    // Every change of a notch's state, as it happens (no timer: the idle measurement
    // counts this process's wake-ups).
    std::map<std::uint32_t, NotchViewModel::State> states;
    auto alive = std::make_shared<int>(0);
    keepObserving([&, life = std::weak_ptr<int>(alive)] {
        if (!life.lock()) return;
        for (auto& [id, notch] : coordinator.notches()) {
            const auto state = notch->model().state();
            if (states.count(id) && states[id] == state) continue;
            states[id] = state;
            say(QStringLiteral("state %1 %2")
                    .arg(notch->panel().notchWindow()->winId())
                    .arg(state == NotchViewModel::State::open ? "open" : "closed"));
        }
    });
    // Each panel's pixels as painted, saved on request (a line on stdin) as <window>.png.
    std::unique_ptr<QSocketNotifier> commands;
    const QString pixels = qEnvironmentVariable("VELMORA_NOTCH_HELPER_PIXELS");
    if (!pixels.isEmpty()) {
        commands = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(commands.get(), &QSocketNotifier::activated, [&] {
            char line[64];
            const auto length = ::read(STDIN_FILENO, line, sizeof line);
            if (length <= 0) {
                commands->setEnabled(false);
                return;
            }
            // "theater": theater mode comes on, with its light under the closed notch.
            if (QByteArray(line, length).startsWith("theater")) {
                activities.show(TransientActivity::theater(true));
                say("theater on");
                return;
            }
            for (auto& [id, notch] : coordinator.notches()) {
                QPaintDevice* device = notch->panel().viewport()->backingStore()->paintDevice();
                if (device->devType() != QInternal::Image) continue;
                const WId window = notch->panel().notchWindow()->winId();
                static_cast<const QImage*>(device)->save(
                    QStringLiteral("%1/%2.png").arg(pixels).arg(window));
            }
            say("pixels saved");
        });
    }
    // The send buffer of the display connection the panels are drawn through.
    int sendBuffer = 0;
    socklen_t length = sizeof sendBuffer;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        ::getsockopt(xcb_get_file_descriptor(x11->connection()), SOL_SOCKET, SO_SNDBUF, &sendBuffer,
                     &length);
    say(QStringLiteral("send buffer %1").arg(sendBuffer));
    say(QStringLiteral("ready %1").arg(coordinator.notches().size()));
    // The test ends it; left alone (a benchmark's run), after the seconds it is given.
    const int seconds = qEnvironmentVariableIntValue("VELMORA_NOTCH_HELPER_SECONDS");
    QEventLoop loop;
    QTimer::singleShot((seconds > 0 ? seconds : 600) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    alive.reset();
}

// On a bare X server and under a window manager that honours focus hints and stacks
// docks (openbox), without and with a compositor, with an application window beneath
// the notch. Openbox's frame around the panel copies the panel's input shape only when it
// changes, and with a compositor no bounding shape keeps the frame's clicks to what is
// drawn.
enum class Desktop { bareServer, openbox, openboxWithACompositor };

class NotchPanelX11Desktop : public testing::TestWithParam<Desktop> {};

INSTANTIATE_TEST_SUITE_P(, NotchPanelX11Desktop,
                         testing::Values(Desktop::bareServer, Desktop::openbox,
                                         Desktop::openboxWithACompositor),
                         [](const auto& info) {
                             switch (info.param) {
                             case Desktop::bareServer:
                                 return std::string("BareServer");
                             case Desktop::openbox:
                                 return std::string("Openbox");
                             case Desktop::openboxWithACompositor:
                                 return std::string("OpenboxWithACompositor");
                             }
                             return std::string();
                         });

TEST_P(NotchPanelX11Desktop, PanelFloatsAtTheTopCentreOpensOnHoverAndLetsClicksThrough) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
    WindowManager openbox;
    Compositor picom;
    const bool managed = GetParam() != Desktop::bareServer;
    if (managed) {
        ASSERT_EQ(openbox.start(xvfb.display(), x), QString());
    }
    if (GetParam() == Desktop::openboxWithACompositor) {
        ASSERT_EQ(picom.start(xvfb.display(), x), QString());
    }
    const xcb_window_t below = x.openApplicationWindow(QRect(0, 0, screenWidth, screenHeight));

    Helper helper(xvfb.display(), "notchDisplay");
    std::string failure;
    const xcb_window_t panel = helper.closedPanel(failure);
    ASSERT_NE(panel, 0u) << failure;

    // Room for a frame of the opening notch (several hundred KB of pixels inside the
    // requests) beyond the socket's usual buffer, so that it goes in one write.
    const QStringList buffer = helper.lines("send buffer");
    ASSERT_EQ(buffer.size(), 1);
    QFile usual("/proc/sys/net/core/wmem_default");
    const int usualBytes = usual.open(QIODevice::ReadOnly) ? usual.readAll().trimmed().toInt() : 0;
    EXPECT_GT(buffer[0].section(' ', 2).toInt(), std::max(usualBytes, 212992));

    // Top centre, 820 wide; 452 high with a 24-point virtual notch. A window manager maps
    // it once it has taken it in.
    EXPECT_TRUE(waitUntil([&] { return x.isViewable(panel); }, 30000));
    EXPECT_EQ(x.frame(panel), QRect(screenWidth / 2 - 410, 0, 820, 338 + 44 + 6 + 24 + 40));
    EXPECT_TRUE(x.hasAtom(panel, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"));
    // The window manager keeps the states it knows (openbox has no sticky state: all
    // desktops are _NET_WM_DESKTOP's).
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                              "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        if (!managed || std::string(state) != "_NET_WM_STATE_STICKY") {
            EXPECT_TRUE(x.hasAtom(panel, "_NET_WM_STATE", state)) << state;
        }
    const auto hints = x.property(panel, "WM_HINTS", XCB_ATOM_WM_HINTS);
    ASSERT_GE(hints.size(), 2u);
    EXPECT_TRUE(hints[0] & 1);
    EXPECT_EQ(hints[1], 0u) << "the panel must not take the focus";
    EXPECT_EQ(x.property(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
              std::vector<std::uint32_t>{0xFFFFFFFF});
    EXPECT_TRUE(x.inputShape(panel).empty());

    if (managed) {
        // Stacked above the application window; that window keeps the keyboard.
        ASSERT_TRUE(waitUntil([&] {
            const auto order = x.stacking();
            const auto p = std::find(order.begin(), order.end(), panel);
            const auto b = std::find(order.begin(), order.end(), below);
            return p != order.end() && b != order.end() && p > b;
        })) << "the panel above the application window";
    }

    if (managed) {
        EXPECT_TRUE(waitUntil([&] { return x.inputShape(x.topLevel(panel)).empty(); }, 30000))
            << "the window manager's frame takes no clicks where the panel takes none";
    }
    // A click inside the panel's window but away from the notch reaches the window below.
    x.moveTo(300, 300);
    x.click();
    EXPECT_TRUE(waitUntil([&] { return x.pressesOn(below) == 1; }, 30000));
    if (managed) {
        EXPECT_TRUE(waitUntil([&] { return x.inputFocus() == below; }, 30000));
    }

    helper.forget();
    x.moveTo(screenWidth / 2, 5);
    EXPECT_TRUE(helper.waitFor("state").endsWith("open"));
    EXPECT_TRUE(waitUntil([&] { return !x.inputShape(panel).empty(); }, 30000))
        << "the notch takes the pointer";
    if (managed) {
        EXPECT_EQ(x.inputFocus(), below) << "hovering takes no focus";
    }
    helper.forget();
    x.moveTo(screenWidth / 2, 700);
    EXPECT_TRUE(helper.waitFor("state").endsWith("closed"));
    EXPECT_TRUE(waitUntil([&] { return x.inputShape(panel).empty(); }, 30000));
}

// Under a scale factor of 2 the panel's points are two device pixels each: the part that
// takes the pointer covers the open notch where it is drawn, not the quarter of it
// nearest the window's corner.
TEST(NotchPanelX11, TheOpenNotchTakesThePointerWhereItIsDrawnUnderAScaleFactor) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
    Helper helper(xvfb.display(), "notchDisplay", "2");
    std::string failure;
    const xcb_window_t panel = helper.closedPanel(failure);
    ASSERT_NE(panel, 0u) << failure;
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(panel); }, 30000));
    const QRect frame = x.frame(panel);
    EXPECT_NEAR(frame.center().x(), screenWidth / 2, 1);

    helper.forget();
    x.moveTo(screenWidth / 2, 5);
    ASSERT_TRUE(helper.waitFor("state").endsWith("open"));
    ASSERT_TRUE(waitUntil([&] { return !x.inputShape(panel).empty(); }, 30000));
    QRect taken;
    for (const QRect& rect : x.inputShape(panel))
        taken |= rect;
    // Centred in the window, from its top.
    EXPECT_NEAR(taken.center().x(), frame.width() / 2, 2) << taken.x() << " " << taken.width();
    EXPECT_EQ(taken.top(), 0);
    EXPECT_LE(taken.right(), frame.width());
}

// The desktop's scale changes while the notch runs (the settings daemon's Xft/DPI goes from
// 96 to 144, as when the user picks 150 %): the panel is sized again in the new device
// pixels, centred as before, and the open notch takes the pointer and shows where it is
// drawn, not in the pixels of the old scale.
TEST(NotchPanelX11, ThePanelFollowsANewDesktopScaleWhileItRuns) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
    SettingsDaemon daemon;
    const QString problem = daemon.start(xvfb.display(), x, 96);
    if (!problem.isEmpty()) GTEST_SKIP() << problem.toStdString();
    Helper helper(xvfb.display(), "notchDisplay");
    std::string failure;
    const xcb_window_t panel = helper.closedPanel(failure);
    ASSERT_NE(panel, 0u) << failure;
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(panel); }, 30000));
    const QRect before = x.frame(panel);
    EXPECT_NEAR(before.center().x(), screenWidth / 2, 1);

    ASSERT_TRUE(daemon.setDpi(144));
    // It grows, then moves: both, not the first alone.
    QRect after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = x.frame(panel);
            return std::abs(after.width() - before.width() * 1.5) <= 1 &&
                   std::abs(after.height() - before.height() * 1.5) <= 1 &&
                   std::abs(after.center().x() - screenWidth / 2) <= 1 && after.top() == 0;
        },
        10000))
        << "the panel is " << after.width() << "x" << after.height() << " at " << after.x() << ","
        << after.y() << ", was " << before.width() << "x" << before.height();

    helper.forget();
    x.moveTo(screenWidth / 2, 5);
    ASSERT_TRUE(helper.waitFor("state").endsWith("open"));
    QRect taken, shown;
    const bool centred = waitUntil(
        [&] {
            taken = shown = QRect();
            for (const QRect& rect : x.inputShape(panel))
                taken |= rect;
            for (const QRect& rect : x.boundingShape(panel))
                shown |= rect;
            return !taken.isEmpty() && shown.height() > 100 &&
                   std::abs(taken.center().x() - after.width() / 2) <= 2 &&
                   std::abs(shown.center().x() - after.width() / 2) <= 2;
        },
        5000);
    savePng(x.screenshot(), snapshotPath(QStringLiteral("notch-after-scale-change")));
    EXPECT_TRUE(centred) << "takes " << taken.x() << "+" << taken.width() << ", shows " << shown.x()
                         << "+" << shown.width() << " in " << after.width();
    EXPECT_EQ(taken.top(), 0);
    EXPECT_LE(taken.right(), after.width());
    EXPECT_LE(shown.right(), after.width());
}

// Under a window manager, each new desktop scale leaves the panel where a start at that
// scale puts it: centred at the top, 820 by 452 points. At 2x the 640-point screen is
// narrower than the panel, which is then centred beyond both edges; openbox keeps a
// window that was wholly on the screen there as it grows, and had put the panel at the
// screen's left edge, the notch off centre.
TEST(NotchPanelX11, UnderAWindowManagerThePanelIsCentredAtEachNewDesktopScale) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
    SettingsDaemon daemon;
    const QString problem = daemon.start(xvfb.display(), x, 96);
    if (!problem.isEmpty()) GTEST_SKIP() << problem.toStdString();
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), x), QString());
    Helper helper(xvfb.display(), "notchDisplay");
    std::string failure;
    const xcb_window_t panel = helper.closedPanel(failure);
    ASSERT_NE(panel, 0u) << failure;
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(panel); }, 30000));

    for (const int dpi : {144, 192, 120, 96}) {
        ASSERT_TRUE(daemon.setDpi(dpi));
        const double scale = dpi / 96.0;
        QRect frame;
        const bool placed = waitUntil(
            [&] {
                frame = x.frame(panel);
                return std::abs(frame.width() - 820 * scale) <= 1 &&
                       std::abs(frame.height() - 452 * scale) <= 1 &&
                       std::abs(frame.center().x() - screenWidth / 2) <= 1 && frame.top() == 0;
            },
            10000);
        EXPECT_TRUE(placed) << "at " << dpi << " dpi the panel is " << frame.width() << "x"
                            << frame.height() << " at " << frame.x() << "," << frame.y();
    }
}

// Without a compositor only the panel's visible shape shows, and what the paint left
// transparent inside it shows as black. Under a scale factor of 2 the shape follows the
// open notch's rounded corners to the device pixel (not in steps of two), as at 1x.
class NotchPanelX11Shape : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(, NotchPanelX11Shape, testing::Values("1", "2"),
                         [](const auto& info) { return std::string("ScaleFactor") + info.param; });

TEST_P(NotchPanelX11Shape, WithoutACompositorTheNotchShowsWhatItDrawsToTheDevicePixel) {
    // A display of 1280 x 800 points.
    const int scale = QByteArray(GetParam()).toInt();
    const int width = screenWidth * scale, height = screenHeight * scale;
    XvfbServer xvfb(width, height);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display(), width, height);
    x.openApplicationWindow(QRect(0, 0, width, height)); // white
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Helper helper(xvfb.display(), "notchDisplay", GetParam(), folder.path());
    std::string failure;
    const xcb_window_t panel = helper.closedPanel(failure);
    ASSERT_NE(panel, 0u) << failure;
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(panel); }, 30000));
    const QRect frame = x.frame(panel);
    helper.forget();
    x.moveTo(width / 2, 5);
    ASSERT_TRUE(helper.waitFor("state").endsWith("open"));

    // What the panel drew (half coverage or more), against the shape the server
    // has, once the open notch is drawn.
    QImage painted;
    QRegion drawn, shape;
    const bool follows = waitUntil(
        [&] {
            if (!helper.pixels()) return false;
            painted = QImage(folder.filePath(QStringLiteral("%1.png").arg(panel)));
            if (painted.size() != frame.size()) return false;
            std::vector<QRect> runs;
            for (int y = 0; y < painted.height(); ++y)
                for (int x = 0; x < painted.width(); ++x) {
                    if (qAlpha(painted.pixel(x, y)) < 128) continue;
                    if (!runs.empty() && runs.back().y() == y && runs.back().right() == x - 1)
                        runs.back().setRight(x);
                    else
                        runs.emplace_back(x, y, 1, 1);
                }
            drawn.setRects(runs.data(), int(runs.size()));
            shape = QRegion();
            for (const QRect& rect : x.boundingShape(panel))
                shape += rect;
            return drawn.boundingRect().height() > 100 && shape.xored(drawn).isEmpty();
        },
        10000);
    ASSERT_FALSE(painted.isNull()) << "the panel's pixels";
    ASSERT_EQ(painted.size(), frame.size());
    ASSERT_GT(drawn.boundingRect().height(), 100) << "the open notch";
    const QRegion wrong = shape.xored(drawn);
    EXPECT_TRUE(follows) << (shape - drawn).rectCount() << " rects shown but not drawn, "
                         << (drawn - shape).rectCount() << " drawn but not shown; first at "
                         << wrong.boundingRect().x() << "," << wrong.boundingRect().y();
    if (scale == 2) {
        // The rounded corners step by single device pixels somewhere.
        bool single = false;
        for (const QRect& rect : drawn)
            single = single || rect.left() % 2 != 0 || (rect.right() + 1) % 2 != 0;
        EXPECT_TRUE(single) << "the drawing has no curve at device pixels";
    }
    // On screen: where the panel drew nothing (or too faintly to count), the window below
    // shows, not black. The picture is read again each time: the shape above may have
    // matched a frame of the opening, which goes on until it settles.
    int black = 0;
    waitUntil(
        [&] {
            if (!helper.pixels()) return false;
            painted = QImage(folder.filePath(QStringLiteral("%1.png").arg(panel)));
            if (painted.size() != frame.size()) return false;
            const QImage screen = x.screenshot();
            black = 0;
            for (int y = 0; y < painted.height(); ++y)
                for (int x = 0; x < painted.width(); ++x)
                    if (qAlpha(painted.pixel(x, y)) < 128 &&
                        screen.pixel(frame.topLeft() + QPoint(x, y)) != qRgb(255, 255, 255))
                        ++black;
            return black == 0;
        },
        5000);
    EXPECT_EQ(black, 0) << "pixels not drawn are shown";
}

// Without a compositor the shape shows the window's pixels as they are, drawn against
// black: the theater light under the closed notch, on a light desktop, must show in its
// own colour to the shape's edge, not fade to a dark rim where its faint pixels begin.
TEST(NotchPanelX11, WithoutACompositorTheLightShowsInItsOwnColourToItsEdge) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
    x.openApplicationWindow(QRect(0, 0, screenWidth, screenHeight)); // a white desktop
    QTemporaryDir folder;
    Helper helper(xvfb.display(), "notchDisplay", {}, folder.path());
    std::string failure;
    const xcb_window_t panel = helper.closedPanel(failure);
    ASSERT_NE(panel, 0u) << failure;
    ASSERT_TRUE(helper.theater());
    const QRect frame = x.frame(panel);
    const QColor light = NotchPalette::theater();
    auto luminance = [](QRgb c) {
        return (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255;
    };
    // The shape's lower edge: pixels of the shape with none below them, where the light
    // under the notch is faintest.
    QImage screen;
    int edge = 0, dark = 0;
    const bool shows = waitUntil(
        [&] {
            QRegion shape;
            for (const QRect& rect : x.boundingShape(panel))
                shape += rect;
            screen = x.screenshot();
            edge = dark = 0;
            for (const QRect& rect : shape) {
                for (int y = std::max(rect.top(), 2); y <= rect.bottom(); ++y) {
                    for (int px = rect.left(); px <= rect.right(); ++px) {
                        const QPoint p(px, y);
                        if (shape.contains(p + QPoint(0, 1))) continue;
                        ++edge;
                        dark += luminance(screen.pixel(frame.topLeft() + p)) <
                                luminance(light.rgb()) / 2;
                    }
                }
            }
            // The light is on: the shape reaches well below the closed notch.
            return shape.boundingRect().height() > 30 && edge > 100 && dark < edge / 10;
        },
        10000);
    savePng(screen.copy(frame.adjusted(0, 0, 0, -frame.height() + 80)),
            snapshotPath(QStringLiteral("theater-light")));
    EXPECT_TRUE(shows) << dark << " of " << edge << " edge pixels dark";
}

TEST(NotchPanelX11, TwoDisplaysGetTwoPanelsWhenAllDisplaysAreChosen) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
    if (!x.splitIntoTwoDisplays()) GTEST_SKIP() << "the X server has no RandR 1.5 monitors";

    Helper helper(xvfb.display(), "allDisplays");
    ASSERT_EQ(helper.waitFor("ready", 60000), "ready 2");
    ASSERT_TRUE(waitUntil([&] { return helper.lines("state").size() == 2; }));
    // One panel at the top centre of each half of the screen.
    std::vector<QRect> frames;
    for (const QString& line : helper.lines("state"))
        frames.push_back(x.frame(xcb_window_t(line.section(' ', 1, 1).toULong())));
    std::sort(frames.begin(), frames.end(), [](QRect a, QRect b) { return a.x() < b.x(); });
    EXPECT_EQ(frames.front().topLeft(), QPoint(screenWidth / 4 - 410, 0));
    EXPECT_EQ(frames.back().topLeft(), QPoint(3 * screenWidth / 4 - 410, 0));
}

// A focused full-screen window stands above docks. With the default full-screen
// behaviour the notch shows over it while it is open and goes back when it has closed;
// the full-screen window keeps its size, its place at the top of the window manager's
// stack and the focus. Without a compositor and with one (picom).
class NotchPanelX11FullScreen : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(, NotchPanelX11FullScreen, testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Composited" : "Uncomposited");
                         });

TEST_P(NotchPanelX11FullScreen, TheOpenNotchShowsOverAFocusedFullScreenWindow) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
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

    Helper helper(xvfb.display(), "notchDisplay");
    const xcb_window_t panel = helper.closedPanel(failure);
    ASSERT_NE(panel, 0u) << failure;
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(panel); }, 30000));
    // At rest the notch shows nothing and stays among the docks, below the video.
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
    // The open notch is drawn in black at the top centre of the white video.
    const QPoint inside(screenWidth / 2, 12);
    const auto shows = [&] { return qGray(x.screenshot().pixel(inside)) < 40; };

    helper.forget();
    x.moveTo(screenWidth / 2, 5);
    ASSERT_TRUE(helper.waitFor("state").endsWith("open"));
    EXPECT_TRUE(waitUntil([&] { return x.isAbove(panel, video) && shows(); }, 30000))
        << "the open notch over the video";
    savePng(x.screenshot(), snapshotPath("open"));
    EXPECT_TRUE(waitUntil([&] { return !x.inputShape(panel).empty(); }, 30000));
    untouched("open");

    // Another window is activated (as from a task bar) and goes to the top; then a click
    // on the video raises it to the very top again, and closes the notch: the notch, open
    // once more, stands over each.
    const xcb_window_t dialog = x.openApplicationWindow(QRect(500, 0, 300, 300), "Dialog");
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(dialog); }));
    const auto onTop = [&](xcb_window_t window) {
        return waitUntil([&] {
            const auto order = x.stacking();
            return x.activeWindow() == window && !order.empty() && order.back() == window;
        });
    };
    x.activate(dialog);
    ASSERT_TRUE(onTop(dialog));
    EXPECT_TRUE(waitUntil([&] { return x.isAbove(panel, dialog) && shows(); }, 30000))
        << "over the dialog";
    helper.forget();
    x.moveTo(screenWidth / 2, 600);
    x.click();
    ASSERT_TRUE(onTop(video));
    ASSERT_TRUE(helper.waitFor("state").endsWith("closed"));
    helper.forget();
    x.moveTo(screenWidth / 2, 5);
    ASSERT_TRUE(helper.waitFor("state").endsWith("open"));
    EXPECT_TRUE(waitUntil([&] { return x.isAbove(panel, video) && shows(); }, 30000))
        << "over the video raised by a click";
    untouched("raised again");

    helper.forget();
    x.moveTo(screenWidth / 2, 700);
    ASSERT_TRUE(helper.waitFor("state").endsWith("closed"));
    // Back among the window manager's docks once it has faded, below the video again.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto managed = x.managedWindows();
            return std::find(managed.begin(), managed.end(), panel) != managed.end() &&
                   x.isAbove(video, panel);
        },
        5000))
        << "the panel back below the video";
    EXPECT_FALSE(shows());
    savePng(x.screenshot(), snapshotPath("closed"));
    untouched("closed");
    EXPECT_TRUE(x.hasAtom(panel, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
    EXPECT_EQ(x.property(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
              std::vector<std::uint32_t>{0xFFFFFFFF});

    // And over it again on the next hover.
    helper.forget();
    x.moveTo(screenWidth / 2, 5);
    ASSERT_TRUE(helper.waitFor("state").endsWith("open"));
    EXPECT_TRUE(waitUntil([&] { return x.isAbove(panel, video) && shows(); }, 30000));
    untouched("open again");
}

// With "hide" the notch steps aside for a full-screen window that gives no process.
TEST(NotchPanelX11, WithHideTheNotchStaysClosedOverAFullScreenWindowWithoutAProcess) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), x), QString());
    std::string failure;
    ASSERT_NE(WindowManager::openFullScreenWindow(x, failure), 0u) << failure;

    Helper helper(xvfb.display(), "notchDisplay", {}, {}, "hide");
    ASSERT_NE(helper.closedPanel(failure), 0u) << failure;
    helper.forget();
    x.moveTo(screenWidth / 2, 5);
    // Hovering opens a notch in well under a second.
    EXPECT_EQ(helper.waitFor("state", 1500), QString());
}
