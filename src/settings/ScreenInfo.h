// The connected displays as the Displays pane lists them. Named like the platform's own
// ScreenInfo (platform/Screens.h), which it is made from, so it lives in its own
// namespace.
#pragma once

#include "core/Screens.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::settings_window {

struct ScreenInfo {
    std::uint32_t id = 0;
    QString name;
    // The whole frame, menu-bar area included, in points.
    QSizeF size;
    bool hasNotch = false;
    bool isPrimary = false;

    bool operator==(const ScreenInfo&) const = default;

    // The desktop's displays now, in the system's order (the one with the menu bar
    // first). Main thread; never fails; empty without screens.
    static std::vector<ScreenInfo> connected();
    // The same from a list of the platform's screens: mirrors left out, then screens
    // without an identifier skipped; the first of the remaining list is the primary
    // one, even when it is skipped.
    static std::vector<ScreenInfo> connected(const std::vector<velmora::ScreenInfo>& screens);
};

} // namespace velmora::settings_window
