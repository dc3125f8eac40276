/*
 * Maps each coding agent to its desktop app's bundle identifiers and returns the first location
 * the locator finds for them.
 */
#include "activity/CodingAgent.h"

#include "platform/AppLocator.h"

namespace velmora {

QStringList bundleIdentifiers(CodingAgent agent) {
    switch (agent) {
    case CodingAgent::claude:
        return {QStringLiteral("com.anthropic.claudefordesktop")};
    case CodingAgent::codex:
        return {QStringLiteral("com.openai.codex"), QStringLiteral("com.openai.chat")};
    }
    // Reached only by a value outside the enumerators; appURL() then finds nothing.
    return {};
}

std::optional<QUrl> appURL(CodingAgent agent, const AppLocator& locator) {
    for (const QString& identifier : bundleIdentifiers(agent))
        if (auto url = locator.applicationURL(identifier)) return url;
    return std::nullopt;
}

} // namespace velmora
