// A private X server (Xvfb) for tests that need a real display.
#pragma once

#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace velmora::test {

// A private X server on the first display number that no other server has taken.
class XvfbServer {
public:
    explicit XvfbServer(int width = 1280, int height = 800)
        : m_width(width)
        , m_height(height) {}
    ~XvfbServer() { stop(); }
    // The server goes away, as when the display closes under its clients.
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }

    // Empty on success, else what went wrong.
    QString start() {
        const QString program = QStandardPaths::findExecutable("Xvfb");
        if (program.isEmpty()) return "Xvfb is not installed";
        for (int number = 90; number < 300; ++number) {
            if (isTaken(number)) continue;
            m_display = QStringLiteral(":%1").arg(number);
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            endsWithTheTest(m_process);
            m_process.start(program, {m_display, "-screen", "0",
                                      QStringLiteral("%1x%2x24").arg(m_width).arg(m_height),
                                      "-nolisten", "tcp"});
            // Another server may win the race for this number: the lock file names the
            // process that owns the display.
            auto ours = [&] {
                return m_process.state() == QProcess::Running && lockOwner(number) == pid() &&
                       QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
            };
            waitUntil([&] { return m_process.state() == QProcess::NotRunning || ours(); }, 30000);
            if (ours()) return {};
            m_process.kill();
            m_process.waitForFinished(1000);
        }
        return "no free display number for Xvfb";
    }
    QString display() const { return m_display; }
    std::int32_t pid() const { return std::int32_t(m_process.processId()); }

private:
    static std::int32_t lockOwner(int number) {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
        return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toInt() : 0;
    }
    static bool isTaken(int number) {
        return QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
               QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
    }
    int m_width;
    int m_height;
    QProcess m_process;
    QString m_display;
};

} // namespace velmora::test
