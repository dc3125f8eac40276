// Background work in order: one worker thread, first in first out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QString>

namespace velmora {

class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Finishes the queued work, then joins. Destroyed by its own work (whose callback held
    // the queue's last owner), it leaves its thread to finish that work and end by itself:
    // work queued behind it then runs after the owner is gone, so it must not reach the owner.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work);
    // Runs `work` on the queue and waits for it (never call from the queue itself).
    void sync(const std::function<void()>& work);

    const QString& label() const { return m_label; }
    bool isCurrent() const { return std::this_thread::get_id() == m_threadId.load(); }

private:
    // What the worker reads, held by the queue and by its thread.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> work;
        bool stopping = false;
    };
    void startWorker();
    static void run(State& state);
    QString m_label;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::thread m_thread; // started by the first work
    std::atomic<std::thread::id> m_threadId;
};

} // namespace velmora
