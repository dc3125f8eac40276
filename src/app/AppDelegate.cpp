#include "app/AppDelegate.h"

#include "agents/AgentDoneSound.h"
#include "agents/AgentMonitor.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ObservationLoop.h"
#include "core/Scheduler.h"
#include "nowplaying/NowPlayingController.h"
#include "timer/TimerAlarm.h"

namespace velmora {

AppDelegate::AppDelegate(std::unique_ptr<PreferenceDomain> preferences)
    : m_preferences(preferences
                        ? std::move(preferences)
                        : std::make_unique<PreferenceDomain>(PreferenceDomain::standardFilePath()))
    , m_settings(std::make_unique<AppSettings>(*m_preferences))
    , m_timer(std::make_unique<TimerController>(BootTimeScheduler::shared(), SystemClock::shared(),
                                                *m_preferences))
    , m_visualizer(std::make_unique<AudioVisualizer>())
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

void AppDelegate::applicationDidFinishLaunching() {
    qCInfo(lcApp) << "Velmora" << VELMORA_VERSION << "started";
    nowPlaying().start();
    agents().start();
    wireAgentDone();
    wireTimerFinished();
    startVisualizerLoop();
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

// Keeps the audio tap running exactly while music plays and the live visualizer is
// wanted; the visualizer's isActive flag records whether the tap was asked for.
void AppDelegate::startVisualizerLoop() {
    keepObserving([this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        // Only the setting is read while it is off.
        const bool enabled = m_settings->liveVisualizer();
        const auto& info = enabled ? nowPlaying().info() : std::nullopt;
        // Off stops the tap and sets the status to off; a call that changes nothing does
        // nothing.
        m_visualizer->setActive(info && info->isPlaying);
    });
}

void AppDelegate::applicationWillTerminate() {
    m_visualizer->setActive(false);
    if (m_agents) m_agents->stop();
    if (m_nowPlaying) m_nowPlaying->stop();
    m_preferences->synchronize();
    qCInfo(lcApp) << "Velmora stopped";
}

} // namespace velmora
