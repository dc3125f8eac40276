#include "app/AppDelegate.h"

#include "agents/AgentDoneSound.h"
#include "agents/AgentMonitor.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ObservationLoop.h"
#include "core/Scheduler.h"
#include "nowplaying/NowPlayingController.h"
#include "platform/linux/BluezDevices.h"
#include "platform/linux/UPowerSources.h"
#include "status/FocusMonitor.h"
#include "status/PowerMonitor.h"
#include "timer/TimerAlarm.h"

namespace velmora {

AppDelegate::AppDelegate(std::unique_ptr<PreferenceDomain> preferences)
    : m_preferences(preferences
                        ? std::move(preferences)
                        : std::make_unique<PreferenceDomain>(PreferenceDomain::standardFilePath()))
    , m_settings(std::make_unique<AppSettings>(*m_preferences))
    , m_timer(std::make_unique<TimerController>(BootTimeScheduler::shared(), SystemClock::shared(),
                                                *m_preferences))
    , m_activities(std::make_unique<ActivityCenter>(BootTimeScheduler::shared()))
    , m_shelf(std::make_unique<ShelfStore>(*m_preferences))
    , m_focus(std::make_unique<FocusMonitor>(BootTimeScheduler::shared())) {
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

BluetoothDevices& AppDelegate::bluetoothDevices() {
    if (!m_bluetooth) m_bluetooth = std::make_unique<BluezDevices>(QDBusConnection::systemBus());
    return *m_bluetooth;
}

void AppDelegate::applicationDidFinishLaunching() {
    qCInfo(lcApp) << "Velmora" << VELMORA_VERSION << "started";
    nowPlaying().start();
    agents().start();
    startSystemHUDLoop();
    wireFocus();
    startPowerMonitor();
    // Read the paired devices now, so the first headphone greeting finds them.
    bluetoothDevices();
    wireAgentDone();
    wireTimerFinished();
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

// Focus is followed exactly while the app replaces the system's on-screen display.
void AppDelegate::startSystemHUDLoop() {
    keepObserving([this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        m_focus->setEnabled(m_settings->replaceSystemHUD());
    });
}

void AppDelegate::wireFocus() {
    m_focus->onChange = [this, life = std::weak_ptr<int>(m_life)](const QString& mode, bool isOn) {
        if (life.expired()) return;
        m_activities->show(TransientActivity::focus(mode, isOn));
    };
}

void AppDelegate::startPowerMonitor() {
    m_powerSources = std::make_unique<UPowerSources>(QDBusConnection::systemBus());
    m_powerMonitor = std::make_unique<PowerMonitor>(
        *m_powerSources, [this, life = std::weak_ptr<int>(m_life)](TransientActivity activity) {
            if (life.expired() || !m_settings->chargingActivity()) return;
            m_activities->show(std::move(activity));
        });
}

void AppDelegate::applicationWillTerminate() {
    if (m_agents) m_agents->stop();
    if (m_nowPlaying) m_nowPlaying->stop();
    m_preferences->synchronize();
    qCInfo(lcApp) << "Velmora stopped";
}

} // namespace velmora
