// A real window manager (openbox) on a test's private X server, so that window tests see
// what desktops do with focus hints, stacking and docks; ended by its pid.
#pragma once

#include "support/TestEnvironment.h"
#include "support/XClient.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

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
        const QString program = QStandardPaths::findExecutable("openbox");
        if (program.isEmpty()) return "openbox is not installed";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {"--sm-disable"});
        if (!waitUntil([&] { return x.windowManagerName() == "Openbox"; }, 10000))
            return "openbox did not start";
        return {};
    }

private:
    QProcess m_process;
};

} // namespace velmora::test
