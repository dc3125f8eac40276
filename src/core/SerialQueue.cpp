#include "core/SerialQueue.h"

#include <future>

#include <pthread.h>

namespace velmora {

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label)) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_one();
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

// The worker starts with the first work: many queues get none for a long while (a
// calendar without consent, an empty shelf), and an idle thread still holds its stack
// and its allocator arena. Called with the lock held.
void SerialQueue::startWorker() {
    m_thread = std::thread([state = m_state] { run(*state); });
    m_threadId = m_thread.get_id();
    // Thread names are cut to 15 bytes; the last part of the label is the useful one.
    QByteArray name = m_label.section(QLatin1Char('.'), -1).toUtf8().left(15);
    pthread_setname_np(m_thread.native_handle(), name.constData());
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->work.push_back(std::move(work));
        if (!m_thread.joinable()) startWorker();
    }
    m_state->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work) {
    std::promise<void> done;
    async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run(State& state) {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(state.mutex);
            state.wake.wait(lock, [&] { return state.stopping || !state.work.empty(); });
            if (state.work.empty()) return; // stopping, and everything queued has run
            work = std::move(state.work.front());
            state.work.pop_front();
        }
        work();
    }
}

} // namespace velmora
