// A display as its notch sees it: which display, where it is, and how big its notch is.
#pragma once

#include "core/Geometry.h"
#include "core/Screens.h"

#include <cstdint>
#include <optional>

namespace velmora {

struct NotchGeometry {
    // Width of the notch on a display without a camera housing.
    static constexpr double virtualNotchWidth = 190;
    // Its height when the menu bar is hidden.
    static constexpr double hiddenMenuBarHeight = 24;

    std::optional<std::uint32_t> displayID;
    // Global points, bottom-left origin.
    Rect screenFrame;
    // The camera housing where there is one, else the virtual notch.
    Size notchSize;
    bool hasPhysicalNotch = false;

    NotchGeometry() = default;
    // The housing counts only with a top inset and menu-bar areas on both sides of it;
    // everything else gets a virtual notch as high as the menu bar.
    explicit NotchGeometry(const ScreenInfo& screen);

    bool operator==(const NotchGeometry&) const = default;
};

} // namespace velmora
