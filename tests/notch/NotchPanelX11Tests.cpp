// The notch on a real X server: the test starts Xvfb and runs the coordinator with the
// real X11 pieces in a second copy of this program (the helper below, on Qt's xcb
// platform), then drives the pointer with XTest and looks at the panels as another X
// client would.
#include "notch/NotchEnvironmentFixture.h"
#include "notch/NotchViewModelFixture.h"

#include "core/ObservationLoop.h"
#include "core/Scheduler.h"
#include "notch/NotchCoordinator.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/UnavailableSpaces.h"
#include "platform/linux/X11PanelWindows.h"
#include "platform/linux/X11Pointer.h"
#include "platform/linux/X11WindowList.h"
#include "support/XvfbServer.h"

#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/uio.h>
#include <xcb/xcbext.h>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;

// The test's own X client: a window below the panel, the pointer through XTest, and
// questions about other clients' windows.
class XClient {
public:
    explicit XClient(const QString& display) {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    }
    ~XClient() { xcb_disconnect(m_c); }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, std::uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }
    std::vector<std::uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type) {
        auto* reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, atom(name), type, 0, 64), nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return values;
    }
    bool hasAtom(xcb_window_t window, const char* property, const char* value) {
        const auto atoms = this->property(window, property, XCB_ATOM_ATOM);
        return std::find(atoms.begin(), atoms.end(), atom(value)) != atoms.end();
    }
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
    std::vector<QRect> inputShape(xcb_window_t window) {
        auto* reply = xcb_shape_get_rectangles_reply(
            m_c, xcb_shape_get_rectangles(m_c, window, XCB_SHAPE_SK_INPUT), nullptr);
        std::vector<QRect> rects;
        if (reply) {
            const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                rects.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
        }
        free(reply);
        return rects;
    }
    // A plain window over the whole screen that hears button presses.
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
    void moveTo(int x, int y) {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root,
                            std::int16_t(x), std::int16_t(y), 0);
        sync();
    }
    void click() {
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    // Button presses that reached `window` so far.
    int pressesOn(xcb_window_t window) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS &&
                reinterpret_cast<xcb_button_press_event_t*>(e)->event == window)
                ++m_presses;
            free(e);
        }
        return m_presses;
    }
    // Splits the screen into two displays side by side (RandR monitors): the left one
    // takes over the server's one output (replacing its own monitor), the right one has
    // none.
    bool splitIntoTwoDisplays() {
        auto* version =
            xcb_randr_query_version_reply(m_c, xcb_randr_query_version(m_c, 1, 5), nullptr);
        const bool has15 = version && (version->major_version > 1 || version->minor_version >= 5);
        free(version);
        if (!has15) return false;
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            m_c, xcb_randr_get_screen_resources_current(m_c, m_screen->root), nullptr);
        const bool hasOutput =
            resources && xcb_randr_get_screen_resources_current_outputs_length(resources) > 0;
        const xcb_randr_output_t output =
            hasOutput ? xcb_randr_get_screen_resources_current_outputs(resources)[0] : 0;
        free(resources);
        if (!hasOutput) return false;
        for (int i = 0; i < 2; ++i) {
            xcb_randr_monitor_info_t m{};
            m.name = atom(i == 0 ? "LEFT" : "RIGHT");
            m.primary = i == 0;
            m.x = std::int16_t(i * screenWidth / 2);
            m.width = screenWidth / 2;
            m.height = screenHeight;
            m.width_in_millimeters = 300;
            m.height_in_millimeters = 380;
            setMonitor(m, i == 0 ? std::optional(output) : std::nullopt);
        }
        sync();
        return true;
    }
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    // RRSetMonitor sent by hand: libxcb's xcb_randr_set_monitor miscounts the request's
    // length and asserts.
    void setMonitor(xcb_randr_monitor_info_t monitor, std::optional<xcb_randr_output_t> output) {
        static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        xcb_randr_set_monitor_request_t head{};
        head.window = m_screen->root;
        monitor.nOutput = output ? 1 : 0;
        QByteArray body(reinterpret_cast<const char*>(&monitor), sizeof(monitor));
        if (output) body.append(reinterpret_cast<const char*>(&*output), sizeof(*output));
        iovec parts[4];
        parts[2].iov_base = &head;
        parts[2].iov_len = sizeof(head);
        parts[3].iov_base = body.data();
        parts[3].iov_len = std::size_t(body.size());
        xcb_send_request(m_c, XCB_REQUEST_CHECKED, parts + 2, &request);
    }

    xcb_connection_t* m_c;
    xcb_screen_t* m_screen;
    int m_presses = 0;
};

// The coordinator in its own process on the X server; its lines come back on stdout.
class Helper {
public:
    Helper(const QString& display, const QString& displayMode) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("VELMORA_NOTCH_HELPER", displayMode);
        env.insert("QT_QPA_PLATFORM", "xcb");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=NotchPanelHelper.Run", "-platform", "xcb"});
    }
    ~Helper() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }
    // Waits for a line of the helper's that starts with `prefix`.
    QString waitFor(const QString& prefix, int timeoutMs = 10000) {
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
    QtScreens screens;
    X11WindowList windows;
    UnavailableSpaces spaces;
    X11Pointer pointer;
    X11PointerEvents pointerEvents;
    X11DragPasteboard drags;
    SleepNotifications sleepNotifications;
    SessionActivity session;
    X11PanelWindows panelWindows;
    ASSERT_TRUE(pointer.isConnected() && pointerEvents.isConnected() && drags.isConnected());
    NotchPlatform platform{screens,
                           windows,
                           spaces,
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
    say(QStringLiteral("ready %1").arg(coordinator.notches().size()));
    QEventLoop loop;
    QTimer::singleShot(std::max(qEnvironmentVariableIntValue("VELMORA_NOTCH_HELPER_SECONDS"), 60) *
                           1000,
                       &loop, &QEventLoop::quit);
    loop.exec();
    alive.reset();
}

TEST(NotchPanelX11, PanelFloatsAtTheTopCentreOpensOnHoverAndLetsClicksThrough) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
    const xcb_window_t below = x.openWindowBelow();

    Helper helper(xvfb.display(), "notchDisplay");
    ASSERT_EQ(helper.waitFor("ready"), "ready 1");
    const QString first = helper.waitFor("state");
    ASSERT_TRUE(first.endsWith("closed")) << first.toStdString();
    const auto panel = xcb_window_t(first.section(' ', 1, 1).toULong());

    // Top centre, 820 wide; 452 high with a 24-point virtual notch.
    EXPECT_EQ(x.frame(panel), QRect(screenWidth / 2 - 410, 0, 820, 338 + 44 + 6 + 24 + 40));
    EXPECT_TRUE(x.isViewable(panel));
    EXPECT_TRUE(x.hasAtom(panel, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"));
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                              "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(x.hasAtom(panel, "_NET_WM_STATE", state)) << state;
    const auto hints = x.property(panel, "WM_HINTS", XCB_ATOM_WM_HINTS);
    ASSERT_GE(hints.size(), 2u);
    EXPECT_TRUE(hints[0] & 1);
    EXPECT_EQ(hints[1], 0u) << "the panel must not take the focus";
    EXPECT_EQ(x.property(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
              std::vector<std::uint32_t>{0xFFFFFFFF});
    EXPECT_TRUE(x.inputShape(panel).empty());

    // A click inside the panel's window but away from the notch reaches the window below.
    x.moveTo(300, 300);
    x.click();
    EXPECT_TRUE(waitUntil([&] { return x.pressesOn(below) == 1; }, 5000));

    helper.forget();
    x.moveTo(screenWidth / 2, 5);
    EXPECT_TRUE(helper.waitFor("state").endsWith("open"));
    EXPECT_TRUE(waitUntil([&] { return !x.inputShape(panel).empty(); }, 2000))
        << "the notch takes the pointer";
    helper.forget();
    x.moveTo(screenWidth / 2, 700);
    EXPECT_TRUE(helper.waitFor("state").endsWith("closed"));
    EXPECT_TRUE(waitUntil([&] { return x.inputShape(panel).empty(); }, 2000));
}

TEST(NotchPanelX11, TwoDisplaysGetTwoPanelsWhenAllDisplaysAreChosen) {
    XvfbServer xvfb(screenWidth, screenHeight);
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    XClient x(xvfb.display());
    if (!x.splitIntoTwoDisplays()) GTEST_SKIP() << "the X server has no RandR 1.5 monitors";

    Helper helper(xvfb.display(), "allDisplays");
    ASSERT_EQ(helper.waitFor("ready"), "ready 2");
    ASSERT_TRUE(waitUntil([&] { return helper.lines("state").size() == 2; }));
    // One panel at the top centre of each half of the screen.
    std::vector<QRect> frames;
    for (const QString& line : helper.lines("state"))
        frames.push_back(x.frame(xcb_window_t(line.section(' ', 1, 1).toULong())));
    std::sort(frames.begin(), frames.end(), [](QRect a, QRect b) { return a.x() < b.x(); });
    EXPECT_EQ(frames.front().topLeft(), QPoint(screenWidth / 4 - 410, 0));
    EXPECT_EQ(frames.back().topLeft(), QPoint(3 * screenWidth / 4 - 410, 0));
}
