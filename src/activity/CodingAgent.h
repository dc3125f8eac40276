// The coding agents whose hooks the app speaks with.
#pragma once

#include "core/RawEnum.h"

#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

class AppLocator;

// The raw value is the agent's name on the wire (first line of a hook message).
enum class CodingAgent { claude, codex };

template <>
struct RawEnumTraits<CodingAgent> {
    static constexpr std::array<std::pair<CodingAgent, std::string_view>, 2> table{{
        {CodingAgent::claude, "claude"},
        {CodingAgent::codex, "codex"},
    }};
};

// The bundle identifiers of the agent's desktop app, in the order they are tried.
QStringList bundleIdentifiers(CodingAgent agent);

// Where the agent's desktop app is installed: the first of its bundle identifiers that
// `locator` finds. Main thread only.
std::optional<QUrl> appURL(CodingAgent agent, const AppLocator& locator);

} // namespace velmora
