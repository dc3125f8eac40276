// A real XSETTINGS manager (xsettingsd) on a test's private X server, as a desktop's settings
// daemon: it tells the desktop's scale through Xft/DPI and tells a new value on SIGHUP, the
// way a display-scale change reaches the applications. Ended by its pid.
#pragma once

#include "support/TestEnvironment.h"
#include "support/XClient.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <csignal>

namespace velmora::test {

class SettingsDaemon {
public:
    ~SettingsDaemon() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }

    // Empty once the daemon owns the XSETTINGS selection on `display` with `dpi` dots per
    // inch, else what went wrong.
    QString start(const QString& display, XClient& x, int dpi) {
        const QString program = QStandardPaths::findExecutable("xsettingsd");
        if (program.isEmpty()) return "xsettingsd is not installed";
        if (!m_folder.isValid() || !write(dpi)) return "no settings file";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endsWithTheTest(m_process);
        m_process.start(program, {"-c", m_folder.filePath("xsettingsd.conf")});
        if (!waitUntil([&] { return x.selectionOwner("_XSETTINGS_S0") != XCB_NONE; }, 30000))
            return "xsettingsd did not start";
        return {};
    }

    // Tells the applications a new Xft/DPI.
    bool setDpi(int dpi) {
        if (!write(dpi) || m_process.state() != QProcess::Running) return false;
        return ::kill(pid_t(m_process.processId()), SIGHUP) == 0;
    }

private:
    bool write(int dpi) {
        QFile file(m_folder.filePath("xsettingsd.conf"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        // Xft/DPI counts 1024ths of a dot per inch.
        return file.write(QStringLiteral("Xft/DPI %1\n").arg(dpi * 1024).toUtf8()) > 0;
    }

    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace velmora::test
