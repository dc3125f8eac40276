// How long a process's threads have waited for a processor, from the kernel's counters:
// what a busy machine adds to a time that a test measures.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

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

} // namespace velmora::test
