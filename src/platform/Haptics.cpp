/*
 * Supplies one shared haptics object, created on first use, that ignores patterns and reports
 * itself unavailable.
 */
#include "platform/Haptics.h"

namespace velmora {

namespace {
class InertHaptics final : public Haptics {
public:
    void perform(HapticPattern) override {}
    bool isAvailable() const override { return false; }
};
} // namespace

Haptics& Haptics::platform() {
    static InertHaptics haptics;
    return haptics;
}

} // namespace velmora
