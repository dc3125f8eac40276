// Watches one transcript file and calls back, debounced, after it changed.
//
// Writes and extensions arm one call 0.25 s after the last of a burst. When the file
// is renamed away or deleted (also when it is replaced by a rename over its path) the
// watch closes and is tried again 0.5 s later, which picks up a replacement file.
//
// All watchers share one inotify instance: the number of instances per user is small
// (often 128) and shared with every other program.
#pragma once

#include "core/Scheduler.h"

#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>

namespace velmora {

class TranscriptWatcher final {
public:
    // Opens the watch at once when the file exists. `scheduler` times the debounce and
    // the retry; everything runs on the main thread.
    TranscriptWatcher(QString path, Scheduler& scheduler, std::function<void()> onChange);
    ~TranscriptWatcher();
    TranscriptWatcher(const TranscriptWatcher&) = delete;
    TranscriptWatcher& operator=(const TranscriptWatcher&) = delete;

    const QString& path() const { return m_path; }

    // Called after the file changed; the owner also calls it directly.
    std::function<void()> onChange;

    // Starts watching when not watching; does nothing when the file cannot be watched.
    void open();
    bool isOpen() const { return m_inotify != nullptr; }
    // A debounced call of onChange waits to run.
    bool hasPendingChange() const { return m_pending.isPending(); }

private:
    class Inotify;

    void handleEvents(quint32 mask);
    bool stillSameFile() const;
    void close();

    const QString m_path;
    Scheduler& m_scheduler;
    // The shared instance and this file's watch in it, while open.
    std::shared_ptr<Inotify> m_inotify;
    int m_watch = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    ScheduledTask m_pending;
    ScheduledTask m_reopen;
};

} // namespace velmora
