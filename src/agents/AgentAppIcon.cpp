/*
 * Turns an agent into its app's icon by way of a local file URL, and caches an empty image when
 * either fails.
 */
#include "agents/AgentAppIcon.h"

namespace velmora {

SharedImage AgentAppIcon::image(CodingAgent agent) {
    if (const auto found = m_cache.find(agent); found != m_cache.end()) return found->second;
    SharedImage image;
    if (const std::optional<QUrl> url = appURL(agent, m_locator); url && url->isLocalFile())
        image = m_icons.icon(url->toLocalFile());
    m_cache.emplace(agent, image);
    return image;
}

} // namespace velmora
