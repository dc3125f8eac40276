// A real compositing manager (picom, drawing with XRender) on a test's private X server,
// so that window tests see translucent panels blended as on a composited desktop; ended
// by its pid.
#pragma once

#include "support/TestEnvironment.h"
#include "support/XClient.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace velmora::test {

class Compositor {
public:
    ~Compositor() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate(); // SIGTERM to its pid
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }

    // Empty once the compositor runs on `display` (it owns _NET_WM_CM_S0), else what went
    // wrong.
    QString start(const QString& display, XClient& x) {
        const QString program = QStandardPaths::findExecutable("picom");
        if (program.isEmpty()) return "picom is not installed";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endsWithTheTest(m_process);
        m_process.start(program, {"--config", "/dev/null", "--backend", "xrender"});
        if (!waitUntil([&] { return x.selectionOwner("_NET_WM_CM_S0") != XCB_NONE; }, 30000))
            return "picom did not start";
        return {};
    }

private:
    QProcess m_process;
};

} // namespace velmora::test
