#include "app/AppDelegate.h"

#include "agents/AgentDoneSound.h"
#include "agents/AgentMonitor.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ObservationLoop.h"
#include "core/Scheduler.h"
#include "nowplaying/NowPlayingController.h"
#include "platform/linux/DesktopAccessibility.h"
#include "platform/linux/LogindBacklight.h"
#include "platform/linux/X11MediaKeyTap.h"
#include "status/MediaKeyController.h"
#include "timer/TimerAlarm.h"

namespace velmora {

struct MediaKeyPlatform {
    X11MediaKeyTap tap;
    DesktopAccessibility accessibility;
    LogindBacklight brightness{LogindBacklight::defaultRoot(), QDBusConnection::systemBus()};
};

AppDelegate::AppDelegate(std::unique_ptr<PreferenceDomain> preferences)
    : m_preferences(preferences
                        ? std::move(preferences)
                        : std::make_unique<PreferenceDomain>(PreferenceDomain::standardFilePath()))
    , m_settings(std::make_unique<AppSettings>(*m_preferences))
    , m_timer(std::make_unique<TimerController>(BootTimeScheduler::shared(), SystemClock::shared(),
                                                *m_preferences))
    , m_activities(std::make_unique<ActivityCenter>(BootTimeScheduler::shared()))
    , m_shelf(std::make_unique<ShelfStore>(*m_preferences)) {
    // The alarm's gaps run on the same boot-time clock as the timer's finish.
    TimerAlarm::setScheduler(&BootTimeScheduler::shared());
}

AppDelegate::~AppDelegate() = default;

NowPlayingController& AppDelegate::nowPlaying() {
    if (!m_nowPlaying) m_nowPlaying = std::make_unique<NowPlayingController>(*m_settings);
    return *m_nowPlaying;
}

AgentMonitor& AppDelegate::agents() {
    if (!m_agents)
        m_agents = std::make_unique<AgentMonitor>(*m_activities, BootTimeScheduler::shared(),
                                                  SystemClock::shared());
    return *m_agents;
}

MediaKeyController& AppDelegate::mediaKeys() {
    if (!m_mediaKeys) {
        m_mediaKeyPlatform = std::make_unique<MediaKeyPlatform>();
        auto& platform = *m_mediaKeyPlatform;
        m_mediaKeys = std::make_unique<MediaKeyController>(
            *m_activities,
            MediaKeyController::Platform{platform.tap, platform.accessibility, platform.brightness,
                                         AudioHardware::platform(), BootTimeScheduler::shared()});
    }
    return *m_mediaKeys;
}

void AppDelegate::applicationDidFinishLaunching() {
    qCInfo(lcApp) << "Velmora" << VELMORA_VERSION << "started";
    nowPlaying().start();
    agents().start();
    wireMediaKeys();
    wireAgentDone();
    wireTimerFinished();
}

// The access reminder, the media-key reaction, and the loop that catches the keys
// exactly while the system HUD is to be replaced.
void AppDelegate::wireMediaKeys() {
    const std::weak_ptr<int> life = m_life;
    mediaKeys().onStillWaiting = [this, life] {
        if (life.expired() || !m_settings->shouldRemindAboutAccess(SystemClock::shared().now()))
            return;
        m_settings->setAccessRemindedAt(SystemClock::shared().now());
        m_activities->show(TransientActivity::notice("Volume", "Allow Accessibility in Settings",
                                                     "exclamationmark.triangle.fill"));
    };
    mediaKeys().onMediaKey = [this, life](MediaKeyController::MediaKey key) {
        if (life.expired() || !m_settings->replaceSystemHUD()) return;
        const auto& info = nowPlaying().info();
        if (!info) return;
        using Action = TransientActivity::MediaAction;
        const Action action = key == MediaKeyController::MediaKey::next       ? Action::next
                              : key == MediaKeyController::MediaKey::previous ? Action::previous
                              : info->isPlaying                               ? Action::pause
                                                                              : Action::play;
        m_activities->show(TransientActivity::media(action, info->title, info->artist));
    };
    keepObserving([this, life] {
        if (life.expired()) return;
        const bool wanted = m_settings->replaceSystemHUD();
        if (wanted != mediaKeys().isEnabled()) mediaKeys().setEnabled(wanted);
    });
}

void AppDelegate::wireAgentDone() {
    agents().onDone = [this, life = std::weak_ptr<int>(m_life)](CodingAgent agent) {
        if (life.expired()) return;
        AgentDoneSound::play(agent == CodingAgent::claude ? m_settings->claudeDoneSound()
                                                          : m_settings->codexDoneSound());
    };
}

void AppDelegate::wireTimerFinished() {
    m_timer->onFinish = [this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        m_activities->show(TransientActivity::timerFinished());
        TimerAlarm::start(m_settings->timerSoundName(), m_settings->timerRing());
    };
}

void AppDelegate::applicationWillTerminate() {
    if (m_agents) m_agents->stop();
    if (m_mediaKeys && m_mediaKeys->isEnabled()) m_mediaKeys->setEnabled(false);
    if (m_nowPlaying) m_nowPlaying->stop();
    m_preferences->synchronize();
    qCInfo(lcApp) << "Velmora stopped";
}

} // namespace velmora
