// How long a process's threads have waited for a processor, from the kernel's counters:
// what a busy machine adds to a time that a test measures.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace velmora::test {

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
