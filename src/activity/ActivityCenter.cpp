#include "activity/ActivityCenter.h"

namespace velmora {

namespace {
// Kept out of line: gcc 12 takes the inlined empty optional's variant for uninitialised
// memory and warns.
[[gnu::noinline]] std::optional<TransientActivity> nothing() {
    return std::nullopt;
}
} // namespace

ActivityCenter::ActivityCenter(Scheduler& scheduler)
    : m_scheduler(scheduler) {}

void ActivityCenter::show(TransientActivity activity) {
    const bool staysUntilCleared = activity.is<TransientActivity::TimerFinished>();
    const Duration displayTime = activity.duration();
    current.set(std::move(activity));
    m_hideTask.cancel();
    m_restarted = false;
    if (staysUntilCleared) return;
    armHide(displayTime);
}

void ActivityCenter::armHide(Duration displayTime) {
    // The task lives in a field of the center, so it cannot outlive it.
    m_hideTask = m_scheduler.after(displayTime, [this] { current.set(nothing()); });
}

void ActivityCenter::restartDisplayTime() {
    if (m_restarted || !m_hideTask.isPending()) return;
    const auto& shown = current.peek();
    if (!shown) return;
    m_restarted = true;
    armHide(shown->duration());
}

void ActivityCenter::update(TransientActivity activity) {
    // Read with observation: whether the update lands depends on what is shown.
    const auto& shown = current.get();
    if (!shown || !shown->isSameCase(activity)) return;
    current.set(std::move(activity));
}

void ActivityCenter::updateDevice(TransientActivity activity) {
    const auto* device = activity.as<TransientActivity::DeviceConnected>();
    const auto& shown = current.get();
    const auto* shownDevice = shown ? shown->as<TransientActivity::DeviceConnected>() : nullptr;
    if (!device || !shownDevice || device->name != shownDevice->name ||
        device->systemImage != shownDevice->systemImage)
        return;
    current.set(std::move(activity));
}

void ActivityCenter::hide() {
    m_hideTask.cancel();
    current.set(nothing());
}

} // namespace velmora
