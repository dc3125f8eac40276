#include "app/AppDelegate.h"

#include "agents/AgentMonitor.h"
#include "app/Log.h"

namespace velmora {

AppDelegate::AppDelegate(std::unique_ptr<PreferenceDomain> preferences)
    : m_preferences(preferences ? std::move(preferences)
                                : std::make_unique<PreferenceDomain>(
                                      PreferenceDomain::standardFilePath()))
    , m_settings(std::make_unique<AppSettings>(*m_preferences))
    , m_activities(std::make_unique<ActivityCenter>(BootTimeScheduler::shared())) {}

AppDelegate::~AppDelegate() = default;

AgentMonitor& AppDelegate::agents() {
    if (!m_agents)
        m_agents = std::make_unique<AgentMonitor>(*m_activities, BootTimeScheduler::shared(),
                                                  SystemClock::shared());
    return *m_agents;
}

void AppDelegate::applicationDidFinishLaunching() {
    qCInfo(lcApp) << "Velmora" << VELMORA_VERSION << "started";
    agents().start();
}

void AppDelegate::applicationWillTerminate() {
    if (m_agents) m_agents->stop();
    m_preferences->synchronize();
    qCInfo(lcApp) << "Velmora stopped";
}

} // namespace velmora
