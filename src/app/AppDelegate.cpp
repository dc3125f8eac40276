#include "app/AppDelegate.h"

#include "app/Log.h"
#include "nowplaying/NowPlayingController.h"

namespace velmora {

AppDelegate::AppDelegate(std::unique_ptr<PreferenceDomain> preferences)
    : m_preferences(preferences
                        ? std::move(preferences)
                        : std::make_unique<PreferenceDomain>(PreferenceDomain::standardFilePath()))
    , m_settings(std::make_unique<AppSettings>(*m_preferences)) {}

AppDelegate::~AppDelegate() = default;

NowPlayingController& AppDelegate::nowPlaying() {
    if (!m_nowPlaying) m_nowPlaying = std::make_unique<NowPlayingController>(*m_settings);
    return *m_nowPlaying;
}

void AppDelegate::applicationDidFinishLaunching() {
    qCInfo(lcApp) << "Velmora" << VELMORA_VERSION << "started";
    nowPlaying().start();
}

void AppDelegate::applicationWillTerminate() {
    nowPlaying().stop();
    m_preferences->synchronize();
    qCInfo(lcApp) << "Velmora stopped";
}

} // namespace velmora
