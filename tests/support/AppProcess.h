// The built program as a user starts it, for end-to-end tests: on a given X display with
// a throwaway home under `root`; its output is collected as it comes.
#pragma once

#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <csignal>
#include <functional>

namespace velmora::test {

inline QString program() {
    return qEnvironmentVariable("VELMORA_BINARY_DIR") + QStringLiteral("/src/velmora");
}

// One run of the program.
class App {
public:
    // `session` changes the environment the desktop starts the program with.
    App(const QString& display, const QString& root,
        const std::function<void(QProcessEnvironment&)>& session = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        // A display nobody watches: the build copy does not offer to install itself.
        env.insert("VELMORA_VIRTUAL_DISPLAY", "1");
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/home/.config");
        env.insert("XDG_DATA_HOME", root + "/home/.local/share");
        env.insert("XDG_CACHE_HOME", root + "/home/.cache");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        // No sound server of the user's: sounds and the audio tap stay silent.
        env.insert("PULSE_SERVER", "unix:" + root + "/run/no-pulse");
        if (session) session(env);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead,
                         [this] { m_output += m_process.readAll(); });
        endsWithTheTest(m_process);
        m_process.start(program(), {});
    }
    ~App() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool waitForOutput(const QByteArray& fragment, int timeoutMs = 20000) {
        return waitUntil([&] { return m_output.contains(fragment); }, timeoutMs);
    }
    bool waitForExit(int timeoutMs = 20000) {
        return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    void terminate() { ::kill(pid_t(m_process.processId()), SIGTERM); }
    qint64 processId() const { return m_process.processId(); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    const QByteArray& output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace velmora::test
