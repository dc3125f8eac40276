// Creates, starts, wires and stops every long-lived service of the app.
#pragma once

#include "app/Updates.h"
#include "calendar/CalendarController.h"
#include "core/AppSettings.h"
#include "platform/LaunchAtLogin.h"
#include "core/PreferenceDomain.h"
#include "activity/ActivityCenter.h"
#include "platform/Accessibility.h"
#include "platform/SleepNotifications.h"
#include "player/AudioVisualizer.h"
#include "notch/SetupModel.h"
#include "shelf/ShelfStore.h"
#include "status/AudioOutputController.h"
#include "timer/TimerController.h"

#include <memory>

namespace velmora {

class NowPlayingController;
class LyricsController;
class AgentMonitor;
class CalendarStore;
class MeetingAlerts;
class UrlOpener;
class CalendarAppOpener;
class FocusMonitor;
class PowerMonitor;
class PowerSources;
class BluetoothDevices;
class MediaKeyController;
struct MediaKeyPlatform;
class AppLocator;
class ApplicationLauncher;
class FileViewer;
class AgentAppIcon;
class NotchEnvironment;
class NotchCoordinator;
class EdgeHUDController;
struct NotchPlatformParts;
class SettingsWindowController;
struct LockScreenParts;
class LockScreenController;
class BluetoothAuthorization;
class TrayHost;

class AppDelegate final {
public:
    // Creates the services, the settings store first. `preferences` is the domain
    // the app keeps its settings in (the standard file when none is given);
    // `accessibility` the desktop's accessibility settings (the desktop's own when none);
    // `scheduler` times the start-up's steps, the notches and the activities' display times
    // (the boot-time one when none).
    explicit AppDelegate(std::unique_ptr<PreferenceDomain> preferences = {},
                         std::unique_ptr<Accessibility> accessibility = {},
                         Scheduler* scheduler = nullptr);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // After the event loop has started: start services and wire their reactions.
    void applicationDidFinishLaunching();
    // Before the process ends: stop what must be stopped and save the preferences.
    void applicationWillTerminate();
    // Ends the app's main loop (applicationWillTerminate follows): the tray menu's "Quit
    // Velmora" and the settings window's Ctrl+Q.
    static void quit();

    AppSettings& settings() { return *m_settings; }
    PreferenceDomain& preferences() { return *m_preferences; }
    TimerController& timer() { return *m_timer; }
    Updates& updates() { return *m_updates; }
    LaunchAtLogin& launchAtLogin() { return *m_launchAtLogin; }
    AudioOutputController& audioOutputs() { return *m_audioOutputs; }
    ActivityCenter& activities() { return *m_activities; }
    AudioVisualizer& visualizer() { return *m_visualizer; }
    // Created on first use.
    NowPlayingController& nowPlaying();
    LyricsController& lyrics();
    ShelfStore& shelf() { return *m_shelf; }
    AgentMonitor& agents();
    CalendarController& calendar() { return *m_calendar; }
    MeetingAlerts& meetings();
    // What the calendar views open links and the calendar application with.
    UrlOpener& urlOpener() { return *m_urlOpener; }
    CalendarAppOpener& calendarApp() { return *m_calendarApp; }
    FocusMonitor& focus() { return *m_focus; }
    // Created when launching has finished.
    PowerMonitor* powerMonitor() { return m_powerMonitor.get(); }
    // The paired Bluetooth devices, for reading headphone batteries (DeviceBattery).
    BluetoothDevices& bluetoothDevices();
    MediaKeyController& mediaKeys();
    // The desktop's accessibility settings, one reader for the whole app.
    Accessibility& accessibility();
    Accessibility& keyGrabTrust();
    // The desktop's tray hosts, followed as they come and go; created on first use.
    TrayHost& trayHost();
    // What the notch's views use besides the notch's services.
    const NotchEnvironment& notchEnvironment();
    // Created when launching has finished; none where the notch cannot be shown.
    NotchCoordinator* coordinator() { return m_coordinator.get(); }
    // The settings window's owner, created on first use; no window until shown.
    SettingsWindowController& settingsWindow();
    // Created when launching has finished.
    LockScreenController* lockScreen() { return m_lockScreen.get(); }

    // The first-run setup in the host notch, from `step`; nothing while one runs.
    void showSetup(SetupModel::Step step = SetupModel::Step::welcome);
    // Ends the setup: stores that it was completed and takes it out of the notches.
    void setupFinished();
    const std::shared_ptr<SetupModel>& setup() const { return m_setup; }
    // A first launch begins the setup this long after launching has finished.
    static constexpr double setupDelay = 0.8;

private:
    void wireAgentDone();
    void wireTimerFinished();
    void wireMeetings();
    void deviceConnected(const AudioOutputDevice& device);
    void startSystemHUDLoop();
    void wireFocus();
    void startPowerMonitor();
    void wireMediaKeys();
    void startVisualizerLoop();
    void startMediaTitleLoop();
    void askForAccessibilityOnce(bool completedSetup);
    void startNotches();
    void startLockScreen();

    std::unique_ptr<PreferenceDomain> m_preferences;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<TimerController> m_timer;
    std::unique_ptr<Updates> m_updates;
    std::unique_ptr<LoginItems> m_loginItems;
    std::unique_ptr<LaunchAtLogin> m_launchAtLogin;
    std::unique_ptr<SleepNotifications> m_sleep;
    std::unique_ptr<AudioOutputController> m_audioOutputs;
    std::unique_ptr<AudioVisualizer> m_visualizer;
    std::unique_ptr<ActivityCenter> m_activities;
    std::unique_ptr<CalendarStore> m_calendarStore;
    std::unique_ptr<UrlOpener> m_urlOpener;
    std::unique_ptr<CalendarAppOpener> m_calendarApp;
    // Before the views that read it, so that it outlives them.
    std::unique_ptr<TrayHost> m_trayHost;
    std::unique_ptr<CalendarController> m_calendar;
    std::unique_ptr<ShelfStore> m_shelf;
    std::unique_ptr<NowPlayingController> m_nowPlaying;
    std::unique_ptr<LyricsController> m_lyrics; // follows m_nowPlaying and m_settings
    std::unique_ptr<AgentMonitor> m_agents;
    std::unique_ptr<MeetingAlerts> m_meetings;
    std::unique_ptr<FocusMonitor> m_focus;
    std::unique_ptr<PowerSources> m_powerSources;
    std::unique_ptr<PowerMonitor> m_powerMonitor;
    std::unique_ptr<BluetoothDevices> m_bluetooth;
    ScheduledTask m_batteryReread;
    // The system services the media keys work through, then the controller itself.
    std::unique_ptr<MediaKeyPlatform> m_mediaKeyPlatform;
    std::unique_ptr<MediaKeyController> m_mediaKeys;
    std::unique_ptr<Accessibility> m_accessibility;
    // The services the notch's views use, then the notches (which use them all).
    std::unique_ptr<AppLocator> m_appLocator;
    std::unique_ptr<ApplicationLauncher> m_launcher;
    std::unique_ptr<FileViewer> m_fileViewer;
    std::unique_ptr<AgentAppIcon> m_agentAppIcons;
    std::unique_ptr<NotchEnvironment> m_notchEnvironment;
    std::unique_ptr<NotchPlatformParts> m_notchPlatform;
    std::unique_ptr<NotchCoordinator> m_coordinator;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    // What the lock-screen player watches and shows on, then the player itself.
    std::unique_ptr<LockScreenParts> m_lockScreenParts;
    std::unique_ptr<LockScreenController> m_lockScreen;
    std::unique_ptr<EdgeHUDController> m_edgeHUD; // follows the HUD placement
    // The first-run setup: what its access step reads, and the model while it runs.
    Scheduler& m_scheduler;
    ScheduledTask m_setupStart;
    std::unique_ptr<Accessibility> m_keyGrabTrust;
    std::unique_ptr<BluetoothAuthorization> m_bluetoothAuthorization;
    std::shared_ptr<SetupModel> m_setup;
    // A guard for callbacks that must do nothing once the delegate is gone.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
