/*
 * Checks a greeting against the sleep snapshot first and then against recent greetings, and
 * records it only when both let it pass.
 */
#include "status/ConnectionGate.h"

namespace velmora {

namespace {
constexpr Duration afterWake = std::chrono::seconds(45);
constexpr Duration repeatGap = std::chrono::seconds(8);
} // namespace

bool ConnectionGate::allows(const QString& uid, Instant date) {
    if (wokeAt) {
        // At exactly 45 s a device is still held back; later the snapshot is dropped.
        if (date - *wokeAt > afterWake) {
            wokeAt.reset();
            asleepWith.clear();
        } else if (asleepWith.contains(uid)) {
            return false;
        }
    }
    if (const auto last = greeted.constFind(uid);
        last != greeted.constEnd() && date - *last < repeatGap)
        return false;
    // Expired entries go, so the table stays small.
    greeted.removeIf([&](const auto& entry) { return date - entry.value() >= repeatGap; });
    greeted.insert(uid, date);
    return true;
}

} // namespace velmora
