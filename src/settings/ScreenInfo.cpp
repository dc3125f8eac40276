/*
 * Lists screens through two filters in turn, mirrors first and missing identifiers second, because
 * the place in the mirror-free list decides which screen is primary.
 */
#include "settings/ScreenInfo.h"

#include "platform/linux/QtScreens.h"

namespace velmora::settings_window {

std::vector<ScreenInfo> ScreenInfo::connected() {
    return connected(QtScreens().screens());
}

std::vector<ScreenInfo> ScreenInfo::connected(const std::vector<velmora::ScreenInfo>& screens) {
    std::vector<const velmora::ScreenInfo*> shown;
    for (const velmora::ScreenInfo& screen : screens)
        if (!(screen.displayID && screen.mirrors && *screen.mirrors != 0)) shown.push_back(&screen);
    std::vector<ScreenInfo> result;
    for (size_t i = 0; i < shown.size(); ++i) {
        const velmora::ScreenInfo& screen = *shown[i];
        // Skipping does not shift i: if screen 0 has no identifier, the next has i == 1 and no
        // entry is marked primary.
        if (!screen.displayID) continue;
        result.push_back({*screen.displayID, screen.name,
                          QSizeF(screen.frame.size.width, screen.frame.size.height),
                          screen.safeAreaTopInset > 0, i == 0});
    }
    return result;
}

} // namespace velmora::settings_window
