// The coding agents whose hooks the app speaks with.
#pragma once

#include "app/RawEnum.h"

#include <array>
#include <string_view>

namespace velmora {

// The raw value is the agent's name on the wire (first line of a hook message).
enum class CodingAgent { claude, codex };

template <>
struct RawEnumTraits<CodingAgent> {
    static constexpr std::array<std::pair<CodingAgent, std::string_view>, 2> table{{
        {CodingAgent::claude, "claude"},
        {CodingAgent::codex, "codex"},
    }};
};

} // namespace velmora
