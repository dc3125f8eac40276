// Holds level writes "in flight" for a test: a write calls begin() before it reaches the
// device and end() after; while the test holds, begin() waits until release().
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::test {

class WriteHold {
public:
    void hold() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        m_changed.notify_all();
    }
    // Waits (real time, bounded) until a write is held.
    bool waitForHeldWrite() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_waiting > 0; });
    }
    // The most writes that were between begin() and end() at once.
    int maxInFlight() {
        std::lock_guard lock(m_mutex);
        return m_maxInFlight;
    }

    void begin() {
        std::unique_lock lock(m_mutex);
        m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_holding; });
        --m_waiting;
    }
    void end() {
        std::lock_guard lock(m_mutex);
        --m_inFlight;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    int m_waiting = 0;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
};

} // namespace velmora::test
