// A real window manager (openbox) on a test's private X server, so that window tests see
// what desktops do with focus hints, stacking and docks; ended by its pid.
#pragma once

#include "support/TestEnvironment.h"
#include "support/XClient.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <string>

namespace velmora::test {

class WindowManager {
public:
    ~WindowManager() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate(); // SIGTERM to its pid
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }

    // Empty once the window manager runs on `display`, else what went wrong.
    QString start(const QString& display, XClient& x) {
        const QString launched = launch(display);
        return launched.isEmpty() ? waitUntilReady(x) : launched;
    }

    // Starts the window manager on `display` without waiting for it, as a session does
    // beside the programs it starts. Empty once its process runs, else what went wrong.
    QString launch(const QString& display) {
        const QString program = QStandardPaths::findExecutable("openbox");
        if (program.isEmpty()) return "openbox is not installed";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endsWithTheTest(m_process);
        m_process.start(program, {"--sm-disable"});
        return m_process.waitForStarted(30000) ? QString() : "openbox did not start";
    }

    // Empty once the launched window manager takes in windows, else what went wrong.
    QString waitUntilReady(XClient& x) {
        if (!waitUntil([&] { return x.windowManagerName() == "Openbox"; }, 30000))
            return "openbox did not start";
        // It names itself before it has finished starting, and drops the windows mapped
        // meanwhile: it is ready once it takes in a window of ours. Each probe waits a
        // little longer, for a busy machine.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const xcb_window_t probe = x.openApplicationWindow(QRect(0, 0, 10, 10), "Probe");
            const bool managed = waitUntil(
                [&] {
                    const auto clients = x.stacking();
                    return std::find(clients.begin(), clients.end(), probe) != clients.end();
                },
                500 + 250 * attempt);
            x.destroyWindow(probe);
            if (managed) return {};
        }
        return "openbox does not take in windows";
    }

    // An application window over `area`, taken in by the window manager and given the
    // focus with a click, as the user would; 0 when that does not happen.
    static xcb_window_t openFocusedWindow(XClient& x, QRect area, const char* title) {
        const xcb_window_t window = x.openApplicationWindow(area, title);
        // Bounds that hold with every core busy: the window manager takes the window in,
        // and answers a click, seconds later there.
        if (!waitUntil([&] { return x.isViewable(window); }, 30000)) return 0;
        // The window manager may still be placing the frame when the window turns viewable,
        // so a first click can land beside it: click again where the frame is now.
        for (int attempt = 0; attempt < 3; ++attempt) {
            x.clickInto(window);
            if (waitUntil([&] { return x.activeWindow() == window; }, 10000)) return window;
        }
        return 0;
    }

    // An application window put into full screen and focused, as a video player's; it
    // gives no process (_NET_WM_PID), as many do not. 0 with what went wrong in `failure`.
    static xcb_window_t openFullScreenWindow(XClient& x, std::string& failure) {
        const xcb_window_t window = openFocusedWindow(x, QRect(100, 100, 600, 400), "Video");
        if (!window) {
            failure = "the window did not get the focus";
            return 0;
        }
        x.setFullScreen(window, true);
        if (!waitUntil([&] { return x.frame(window) == QRect(QPoint(0, 0), x.screenSize()); })) {
            failure = "the window manager did not size the window to the screen";
            return 0;
        }
        return window;
    }

private:
    QProcess m_process;
};

} // namespace velmora::test
