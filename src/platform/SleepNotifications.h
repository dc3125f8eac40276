// The machine going to sleep and waking up. Observers run on the main thread.
#pragma once

#include <functional>
#include <vector>

namespace velmora {

class SleepNotifications {
public:
    using Observer = std::function<void()>;

    virtual ~SleepNotifications() = default;

    // Observers stay for the life of this object.
    void observeWillSleep(Observer observer) { m_willSleep.push_back(std::move(observer)); }
    void observeDidWake(Observer observer) { m_didWake.push_back(std::move(observer)); }

    // Called by the implementation (and by tests) when it happens.
    void postWillSleep() { post(m_willSleep); }
    void postDidWake() { post(m_didWake); }

private:
    static void post(const std::vector<Observer>& observers) {
        const auto copy = observers;
        for (const Observer& observer : copy)
            observer();
    }
    std::vector<Observer> m_willSleep;
    std::vector<Observer> m_didWake;
};

} // namespace velmora
