// The agents' desktop app icons, looked up once per agent for the life of the cache.
//
// An agent whose app is not found is remembered as such: installing the app later is
// noticed only by a new cache (the app keeps one for the life of the process).
#pragma once

#include "activity/CodingAgent.h"
#include "platform/ApplicationIcons.h"

#include <map>

namespace velmora {

class AppLocator;

class AgentAppIcon final {
public:
    AgentAppIcon(const AppLocator& locator, ApplicationIcons& icons)
        : m_locator(locator)
        , m_icons(icons) {}
    AgentAppIcon(const AgentAppIcon&) = delete;
    AgentAppIcon& operator=(const AgentAppIcon&) = delete;

    // The icon of the agent's app, or none when the app is not installed. Main thread only.
    SharedImage image(CodingAgent agent);

private:
    const AppLocator& m_locator;
    ApplicationIcons& m_icons;
    std::map<CodingAgent, SharedImage> m_cache;
};

} // namespace velmora
