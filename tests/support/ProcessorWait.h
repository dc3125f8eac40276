// How long a process's threads have waited for a processor, from the kernel's counters:
// what a busy machine adds to a time that a test measures.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <map>

namespace velmora::test {

// In ms so far, by thread ("<tasks>/<thread id>"), for the threads listed in `tasks`.
inline std::map<QString, qint64> processorWaitMsByThread(const QString& tasks) {
    std::map<QString, qint64> waits;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = tasks + '/' + task;
        QFile stat(path + QStringLiteral("/schedstat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        if (fields.size() >= 2) waits[path] = fields[1].toLongLong() / 1000000;
    }
    return waits;
}

// In ms so far, over the threads listed in `tasks` ("/proc/self/task", "/proc/<pid>/task");
// 0 for a process that is gone.
inline qint64 processorWaitMs(const QString& tasks) {
    qint64 ns = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + '/' + task + QStringLiteral("/schedstat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        if (fields.size() >= 2) ns += fields[1].toLongLong();
    }
    return ns / 1000000;
}

// The processes this one started that still run, by process id, from the kernel's lists.
inline QList<QString> childProcesses() {
    QList<QString> pids;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : children.readAll().simplified().split(' '))
            if (!pid.isEmpty()) pids.append(QString::fromLatin1(pid));
    }
    return pids;
}

// Follows, while a test waits, how long the threads on a chain of processes (this one and
// those it started, even those that start and end meanwhile) were kept from a processor:
// for each process, its thread that waited longest; added up over the processes. Sample
// often (each poll of a wait): a process's last figures are those of its last sample.
class ChainProcessorWait {
public:
    ChainProcessorWait() {
        sample();
        m_start = m_latest;
    }
    void sample() {
        m_latest[QStringLiteral("self")] =
            processorWaitMsByThread(QStringLiteral("/proc/self/task"));
        for (const QString& pid : childProcesses()) {
            auto waits = processorWaitMsByThread(QStringLiteral("/proc/%1/task").arg(pid));
            if (!waits.empty()) m_latest[pid] = std::move(waits);
        }
    }
    qint64 ms() const {
        qint64 total = 0;
        for (const auto& [process, threads] : m_latest) {
            const auto before = m_start.find(process);
            qint64 most = 0;
            for (const auto& [thread, wait] : threads) {
                qint64 was = 0;
                if (before != m_start.end())
                    if (const auto it = before->second.find(thread); it != before->second.end())
                        was = it->second;
                most = std::max(most, wait - was);
            }
            total += most;
        }
        return total;
    }

private:
    std::map<QString, std::map<QString, qint64>> m_start, m_latest;
};

} // namespace velmora::test
