/*
 * Gives a test its own folder tree and environment variables, and runs the Qt event loop by hand
 * while the test waits. The process environment is the shared state: home() reads back what
 * useHome() last put there.
 */
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>

namespace velmora::test {

void useHome(const QString& home) {
    QDir dir(home);
    for (const char* sub : {".config", ".local/share", ".cache", ".local/state", "runtime"})
        dir.mkpath(sub);
    // XDG wants the runtime folder open to its owner alone (0700).
    QFile::setPermissions(home + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + "/runtime").toUtf8());
}

QString home() {
    return qEnvironmentVariable("HOME");
}

void processPostedEvents() {
    // A handled event may post another, hence several passes; the limit stops events that keep
    // reposting themselves.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Tested before the deadline, so a timeout of 0 still checks once.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() returns at once when nothing is pending; the sleep avoids a busy loop.
        QThread::msleep(1);
    }
    return true;
}

void endsWithTheTest(QProcess& process) {
    // Runs in the child between fork and exec; the setting survives exec.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace velmora::test
