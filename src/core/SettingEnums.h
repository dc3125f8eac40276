// The small enumerations that the settings store keeps and the whole system shares.
// Their raw values are what the preference domain holds.
#pragma once

#include "core/RawEnum.h"
#include "core/Scheduler.h"
#include "core/Screens.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

// Which displays get a notch panel.
enum class DisplayMode { notchDisplay, primaryDisplay, allDisplays };
// How the notch is drawn.
enum class NotchDesign { notch, island };
// Where volume, brightness, media, Focus and silent activities show.
enum class HUDPlacement { notch, leftEdge, rightEdge };
// What the notch does over a full-screen space.
enum class FullScreenBehavior { menuBar, show, hide };
// How long now playing stays active after playback pauses (raw value: seconds).
enum class PauseBehavior { immediately, afterShortDelay, afterLongDelay, never };
// How a running timer is drawn in the closed notch.
enum class TimerStyle { ring, outline, bar };

template <>
struct RawEnumTraits<DisplayMode> {
    static constexpr std::array<std::pair<DisplayMode, std::string_view>, 3> table{{
        {DisplayMode::notchDisplay, "notchDisplay"},
        {DisplayMode::primaryDisplay, "primaryDisplay"},
        {DisplayMode::allDisplays, "allDisplays"},
    }};
};
template <>
struct RawEnumTraits<NotchDesign> {
    static constexpr std::array<std::pair<NotchDesign, std::string_view>, 2> table{{
        {NotchDesign::notch, "notch"},
        {NotchDesign::island, "island"},
    }};
};
template <>
struct RawEnumTraits<HUDPlacement> {
    static constexpr std::array<std::pair<HUDPlacement, std::string_view>, 3> table{{
        {HUDPlacement::notch, "notch"},
        {HUDPlacement::leftEdge, "leftEdge"},
        {HUDPlacement::rightEdge, "rightEdge"},
    }};
};
template <>
struct RawEnumTraits<FullScreenBehavior> {
    static constexpr std::array<std::pair<FullScreenBehavior, std::string_view>, 3> table{{
        {FullScreenBehavior::menuBar, "menuBar"},
        {FullScreenBehavior::show, "show"},
        {FullScreenBehavior::hide, "hide"},
    }};
};
template <>
struct RawEnumTraits<PauseBehavior> {
    static constexpr std::array<std::pair<PauseBehavior, int>, 4> table{{
        {PauseBehavior::immediately, 0},
        {PauseBehavior::afterShortDelay, 6},
        {PauseBehavior::afterLongDelay, 30},
        {PauseBehavior::never, -1},
    }};
};
template <>
struct RawEnumTraits<TimerStyle> {
    static constexpr std::array<std::pair<TimerStyle, std::string_view>, 3> table{{
        {TimerStyle::ring, "ring"},
        {TimerStyle::outline, "outline"},
        {TimerStyle::bar, "bar"},
    }};
};

// The raw value as a duration: zero for `immediately`, none for `never` (stay active).
std::optional<Duration> delay(PauseBehavior behavior);

// The screens that get a notch panel under `mode`, in the platform's order, leaving
// out screens that mirror another display.
std::vector<ScreenInfo> screens(DisplayMode mode, const std::vector<ScreenInfo>& all);
std::vector<ScreenInfo> screens(DisplayMode mode, const Screens& platform);

} // namespace velmora
