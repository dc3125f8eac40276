#include "app/AppDelegate.h"

#include "app/Log.h"

namespace velmora {

AppDelegate::AppDelegate(std::unique_ptr<PreferenceDomain> preferences)
    : m_preferences(preferences ? std::move(preferences)
                                : std::make_unique<PreferenceDomain>(
                                      PreferenceDomain::standardFilePath()))
    , m_settings(std::make_unique<AppSettings>(*m_preferences))
    , m_activities(std::make_unique<ActivityCenter>(BootTimeScheduler::shared())) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    qCInfo(lcApp) << "Velmora" << VELMORA_VERSION << "started";
}

void AppDelegate::applicationWillTerminate() {
    m_preferences->synchronize();
    qCInfo(lcApp) << "Velmora stopped";
}

} // namespace velmora
