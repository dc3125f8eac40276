/*
 * Keeps m_reduceMotion at the inverse of the desktop's animation setting by running gsettings as
 * child processes. A short `get` supplies the present value and a long-running `monitor` the later
 * changes; both feed readLines(). When the monitor ends, watchEnded() schedules a new pair of
 * processes.
 */
#include "platform/linux/DesktopAccessibility.h"

#include "core/Log.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace velmora {

namespace {
const QString schema = QStringLiteral("org.gnome.desktop.interface");
const QString key = QStringLiteral("enable-animations");

// Disconnects before killing, since the kill would otherwise be reported as an ended watch and
// schedule a restart. The wait blocks for at most a second.
void end(std::unique_ptr<QProcess>& process) {
    if (!process) return;
    process->disconnect();
    process->kill();
    process->waitForFinished(1000);
    process.reset();
}
} // namespace

DesktopAccessibility::DesktopAccessibility(Scheduler& scheduler)
    : m_scheduler(scheduler) {
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) {
        qCInfo(lcUI) << "No gsettings tool: reduce motion stays off";
        return;
    }
    read();
    watch();
}

DesktopAccessibility::~DesktopAccessibility() {
    // Cancelled first, so that no restart can put new processes into the slots.
    m_restart.cancel();
    end(m_read);
    end(m_watch);
}

void DesktopAccessibility::read() {
    end(m_read);
    run({QStringLiteral("get"), schema, key}, false);
}

void DesktopAccessibility::watch() {
    end(m_watch);
    run({QStringLiteral("monitor"), schema, key}, true);
}

// The watch may end (the tool crashed, the desktop's settings service restarted): start
// it again after a while, reading the switch afresh, since a change in between went
// unseen.
void DesktopAccessibility::watchEnded() {
    const double wait = m_restartDelay;
    // With every watch failing, the waits run 1, 2, 4, 8, 16, 32 and then 60 s. The delayed start
    // also means that end() does not destroy the QProcess whose signal is still being handled.
    m_restartDelay = std::min(wait * 2, longestRestartDelay);
    qCInfo(lcUI) << "gsettings monitor ended; watching again in" << wait << "s";
    m_restart = m_scheduler.after(seconds(wait), [this] {
        read();
        watch();
    });
}

void DesktopAccessibility::run(const QStringList& arguments, bool watch) {
    // read() and watch() empty their slot through end() before they come here.
    auto& slot = watch ? m_watch : m_read;
    slot = std::make_unique<QProcess>();
    QProcess* process = slot.get();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::readyReadStandardOutput, this,
                     [this, process, watch] { readLines(*process, watch); });
    QObject::connect(process, &QProcess::errorOccurred, this,
                     [this, arguments, watch](QProcess::ProcessError e) {
                         qCInfo(lcUI) << "gsettings" << arguments.first() << "failed:" << e;
                         // A process that never started reports no end of its own.
                         if (watch && e == QProcess::FailedToStart) watchEnded();
                     });
    // A crash raises both errorOccurred and finished. Only this connection restarts after one, so
    // the delay doubles once per ended watch.
    if (watch) QObject::connect(process, &QProcess::finished, this, [this] { watchEnded(); });
    process->start(QStringLiteral("gsettings"), arguments);
}

// `get` prints "true"/"false"; `monitor` prints "enable-animations: false" per change.
void DesktopAccessibility::readLines(QProcess& process, bool watch) {
    // An incomplete line stays buffered until more output arrives.
    while (process.canReadLine()) {
        QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (line.startsWith(key + u':')) line = line.mid(key.size() + 1).trimmed();
        if (line != u"true" && line != u"false") continue;
        m_reduceMotion.set(line == u"false");
        // Only monitor output resets the delay: a successful `get` does not show that watching
        // works.
        if (watch) m_restartDelay = firstRestartDelay;
    }
}

} // namespace velmora
