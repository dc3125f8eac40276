// The services every notch reads, handed to each view model as one bundle.
#pragma once

namespace velmora {

class AppSettings;
class NowPlayingController;
class LyricsController;
class AudioVisualizer;
class AudioOutputController;
class ActivityCenter;
class TimerController;
class ShelfStore;
class CalendarController;
class MeetingAlerts;
class AgentMonitor;

// References only: whoever builds the bundle keeps the services alive.
struct NotchServices {
    AppSettings& settings;
    NowPlayingController& nowPlaying;
    LyricsController& lyrics;
    AudioVisualizer& visualizer;
    AudioOutputController& audioOutputs;
    ActivityCenter& activities;
    TimerController& timer;
    ShelfStore& shelf;
    CalendarController& calendar;
    MeetingAlerts& meetings;
    AgentMonitor& agents;
};

} // namespace velmora
