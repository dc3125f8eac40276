// Background work in order: one worker thread, first in first out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <QString>

namespace velmora {

class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue(); // finishes the queued work, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work);
    // Runs `work` on the queue and waits for it (never call from the queue itself).
    void sync(const std::function<void()>& work);

    const QString& label() const { return m_label; }
    bool isCurrent() const { return std::this_thread::get_id() == m_threadId.load(); }

private:
    void startWorker();
    void run();
    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread; // started by the first work
    std::atomic<std::thread::id> m_threadId;
};

} // namespace velmora
