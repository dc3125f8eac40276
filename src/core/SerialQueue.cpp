#include "core/SerialQueue.h"

#include <future>

#include <pthread.h>

namespace velmora {

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label)) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

// The worker starts with the first work: many queues get none for a long while (a
// calendar without consent, an empty shelf), and an idle thread still holds its stack
// and its allocator arena. Called with the lock held.
void SerialQueue::startWorker() {
    m_thread = std::thread([this] { run(); });
    m_threadId = m_thread.get_id();
    // Thread names are cut to 15 bytes; the last part of the label is the useful one.
    QByteArray name = m_label.section(QLatin1Char('.'), -1).toUtf8().left(15);
    pthread_setname_np(m_thread.native_handle(), name.constData());
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
        if (!m_thread.joinable()) startWorker();
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work) {
    std::promise<void> done;
    async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
            if (m_work.empty()) return; // stopping, and everything queued has run
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }
}

} // namespace velmora
