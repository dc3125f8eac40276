// The screen being locked and unlocked. Observers run on the main thread.
#pragma once

#include <functional>
#include <vector>

namespace velmora {

class ScreenLockNotifications {
public:
    using Observer = std::function<void()>;

    virtual ~ScreenLockNotifications() = default;

    // Observers stay for the life of this object.
    void observeLocked(Observer observer) { m_locked.push_back(std::move(observer)); }
    void observeUnlocked(Observer observer) { m_unlocked.push_back(std::move(observer)); }

    // Called by the implementation (and by tests) when it happens.
    void postLocked() { post(m_locked); }
    void postUnlocked() { post(m_unlocked); }

private:
    static void post(const std::vector<Observer>& observers) {
        const auto copy = observers;
        for (const Observer& observer : copy)
            observer();
    }
    std::vector<Observer> m_locked;
    std::vector<Observer> m_unlocked;
};

} // namespace velmora
