// The notch's page identifiers (NotchViewModel::Page).
#pragma once

#include "core/RawEnum.h"

#include <array>
#include <string_view>

namespace velmora {

enum class NotchPage { player, outputs, timer, shelf, calendar, agents, setup };

template <>
struct RawEnumTraits<NotchPage> {
    static constexpr std::array<std::pair<NotchPage, std::string_view>, 7> table{{
        {NotchPage::player, "player"},
        {NotchPage::outputs, "outputs"},
        {NotchPage::timer, "timer"},
        {NotchPage::shelf, "shelf"},
        {NotchPage::calendar, "calendar"},
        {NotchPage::agents, "agents"},
        {NotchPage::setup, "setup"},
    }};
};

// The pages the user orders and switches, in their default order. `outputs` and
// `setup` are internal and never among them.
inline constexpr std::array<NotchPage, 5> standingOrder{
    NotchPage::player, NotchPage::calendar, NotchPage::timer, NotchPage::agents, NotchPage::shelf};

} // namespace velmora
