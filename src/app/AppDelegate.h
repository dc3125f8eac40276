// Creates, starts, wires and stops every long-lived service of the app.
#pragma once

#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "notch/ActivityCenter.h"
#include "player/AudioVisualizer.h"
#include "shelf/ShelfStore.h"
#include "timer/TimerController.h"

#include <memory>

namespace velmora {

class NowPlayingController;
class AgentMonitor;

class AppDelegate final {
public:
    // Creates the services, the settings store first. `preferences` is the domain
    // the app keeps its settings in (the standard file when none is given).
    explicit AppDelegate(std::unique_ptr<PreferenceDomain> preferences = {});
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // After the event loop has started: start services and wire their reactions.
    void applicationDidFinishLaunching();
    // Before the process ends: stop what must be stopped and save the preferences.
    void applicationWillTerminate();

    AppSettings& settings() { return *m_settings; }
    PreferenceDomain& preferences() { return *m_preferences; }
    TimerController& timer() { return *m_timer; }
    ActivityCenter& activities() { return *m_activities; }
    AudioVisualizer& visualizer() { return *m_visualizer; }
    // Created on first use.
    NowPlayingController& nowPlaying();
    ShelfStore& shelf() { return *m_shelf; }
    AgentMonitor& agents();

private:
    void wireAgentDone();
    void wireTimerFinished();
    void startVisualizerLoop();

    std::unique_ptr<PreferenceDomain> m_preferences;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<TimerController> m_timer;
    std::unique_ptr<AudioVisualizer> m_visualizer;
    std::unique_ptr<ActivityCenter> m_activities;
    std::unique_ptr<ShelfStore> m_shelf;
    std::unique_ptr<NowPlayingController> m_nowPlaying;
    std::unique_ptr<AgentMonitor> m_agents;
    // A guard for callbacks that must do nothing once the delegate is gone.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
