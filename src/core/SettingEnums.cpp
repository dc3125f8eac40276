/*
 * Turns stored choices into what the app acts on: a pause behaviour into an optional delay, its
 * raw value read as seconds, and a display mode into the screens to use.
 */
#include "core/SettingEnums.h"

#include <algorithm>

namespace velmora {

std::optional<Duration> delay(PauseBehavior behavior) {
    if (behavior == PauseBehavior::never) return std::nullopt;
    return std::chrono::seconds(toRaw(behavior));
}

std::vector<ScreenInfo> screens(DisplayMode mode, const std::vector<ScreenInfo>& all) {
    std::vector<ScreenInfo> remaining;
    std::copy_if(all.begin(), all.end(), std::back_inserter(remaining), [](const ScreenInfo& s) {
        // A mirroring screen is dropped only if it has an identifier of its own and names a
        // nonzero source.
        return !(s.displayID && s.mirrors && *s.mirrors != 0);
    });
    if (remaining.empty() || mode == DisplayMode::allDisplays) return remaining;
    if (mode == DisplayMode::notchDisplay) {
        auto notched = std::find_if(remaining.begin(), remaining.end(),
                                    [](const ScreenInfo& s) { return s.safeAreaTopInset > 0; });
        if (notched != remaining.end()) return {*notched};
    }
    // Also reached when no screen has a top inset.
    return {remaining.front()};
}

std::vector<ScreenInfo> screens(DisplayMode mode, const Screens& platform) {
    return screens(mode, platform.screens());
}

} // namespace velmora
