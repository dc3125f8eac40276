#include "app/AppDelegate.h"

#include "agents/AgentAppIcon.h"
#include "agents/AgentMonitor.h"
#include "calendar/MeetingAlerts.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/ObservationLoop.h"
#include "core/Scheduler.h"
#include "core/TimerAlarm.h"
#include "lockscreen/LockScreenController.h"
#include "lyrics/LyricsController.h"
#include "notch/NotchServices.h"
#include "notch/SetupAccess.h"
#include "notchui/EdgeHUDController.h"
#include "notchui/NotchCoordinator.h"
#include "notchui/NotchEnvironment.h"
#include "nowplaying/NowPlayingController.h"
#include "platform/AgentDoneSound.h"
#include "platform/Haptics.h"
#include "platform/linux/BluezDevices.h"
#include "platform/linux/DBusSessionActivity.h"
#include "platform/linux/DefaultCalendarApp.h"
#include "platform/linux/DesktopAccessibility.h"
#include "platform/linux/DesktopEntryAppLocator.h"
#include "platform/linux/DesktopEntryIcons.h"
#include "platform/linux/DesktopUrlOpener.h"
#include "platform/linux/EdsCalendarStore.h"
#include "platform/linux/FreedesktopFileViewer.h"
#include "platform/linux/GioApplicationLauncher.h"
#include "platform/linux/LogindBacklight.h"
#include "platform/linux/LogindScreenLock.h"
#include "platform/linux/LogindSleepNotifications.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/QtWindowPointer.h"
#include "platform/linux/StatusNotifierItem.h"
#include "platform/linux/SystemTrayHost.h"
#include "platform/linux/UPowerSources.h"
#include "platform/linux/UnavailableLockScreen.h"
#include "platform/linux/WakeSignals.h"
#include "platform/linux/X11MediaKeyTap.h"
#include "platform/linux/X11NaturalScrolling.h"
#include "platform/linux/X11PanelWindows.h"
#include "platform/linux/X11Pointer.h"
#include "platform/linux/X11WindowList.h"
#include "platform/linux/XdgAutostart.h"
#include "settings/SettingsWindowController.h"
#include "settings/previews/PreviewEnvironment.h"
#include "setup/SetupSystemChecks.h"
#include "status/DeviceBattery.h"
#include "status/FocusMonitor.h"
#include "status/MediaKeyController.h"
#include "status/PowerMonitor.h"
#include "ui/AnimationClock.h"

#include <QGuiApplication>

namespace velmora {

struct MediaKeyPlatform {
    X11MediaKeyTap tap;
    LogindBacklight brightness{LogindBacklight::defaultRoot(), QDBusConnection::systemBus()};
};

// The desktop pieces the notches follow the pointer, drags, windows and the session
// with: X11 on Qt's xcb platform, Qt's own windows elsewhere (a Wayland display alone).
struct NotchPlatformParts {
    explicit NotchPlatformParts(Scheduler& scheduler)
        : panelWindows(scheduler) {
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            // The slow paces' pointer watch runs in a small program beside the app's.
            x11Pointer = std::make_unique<X11Pointer>(QString(), NativePointConverter(),
                                                      QCoreApplication::applicationDirPath() +
                                                          QStringLiteral("/velmora-pointer-watch"));
            x11Events = std::make_unique<X11PointerEvents>();
            if (x11Pointer->isConnected() && x11Events->isConnected()) {
                pointer = x11Pointer.get();
                pointerEvents = x11Events.get();
                return;
            }
        }
        qtPointer = std::make_unique<QtWindowPointer>();
        pointer = qtPointer.get();
        pointerEvents = qtPointer.get();
    }

    QtScreens screens;
    // The windows stand for the desktops too: X11 has no full-screen desktops of its own.
    X11WindowList windows;
    std::unique_ptr<X11Pointer> x11Pointer;
    std::unique_ptr<X11PointerEvents> x11Events;
    std::unique_ptr<QtWindowPointer> qtPointer;
    Pointer* pointer = nullptr;
    GlobalPointerEvents* pointerEvents = nullptr;
    X11DragPasteboard drags;
    DBusSessionActivity session{QDBusConnection::systemBus(), QDBusConnection::sessionBus(),
                                WakeSignals::currentSessionPath()};
    X11PanelWindows panelWindows;
    X11NaturalScrolling naturalScrolling;
};

struct LockScreenParts {
    QtScreens screens;
    LogindScreenLock notifications{QDBusConnection::systemBus(), QDBusConnection::sessionBus(),
                                   WakeSignals::currentSessionPath()};
};

AppDelegate::AppDelegate(std::unique_ptr<PreferenceDomain> preferences,
                         std::unique_ptr<Accessibility> accessibility, Scheduler* scheduler)
    : m_preferences(preferences
                        ? std::move(preferences)
                        : std::make_unique<PreferenceDomain>(PreferenceDomain::standardFilePath()))
    , m_settings(std::make_unique<AppSettings>(*m_preferences))
    , m_timer(std::make_unique<TimerController>(BootTimeScheduler::shared(), SystemClock::shared(),
                                                *m_preferences))
    , m_updates(std::make_unique<Updates>())
    , m_loginItems(std::make_unique<XdgAutostart>())
    , m_launchAtLogin(std::make_unique<LaunchAtLogin>(*m_loginItems))
    , m_sleep(std::make_unique<LogindSleepNotifications>())
    , m_audioOutputs(std::make_unique<AudioOutputController>(AudioHardware::platform(), *m_sleep,
                                                             BootTimeScheduler::shared()))
    , m_visualizer(std::make_unique<AudioVisualizer>(SystemAudio::platform(),
                                                     BootTimeScheduler::shared(),
                                                     &AnimationClock::shared()))
    , m_activities(
          std::make_unique<ActivityCenter>(scheduler ? *scheduler : BootTimeScheduler::shared()))
    , m_calendarStore(std::make_unique<EdsCalendarStore>(*m_preferences))
    , m_urlOpener(std::make_unique<DesktopUrlOpener>())
    , m_calendarApp(std::make_unique<DefaultCalendarApp>())
    , m_calendar(std::make_unique<CalendarController>(
          *m_calendarStore, *m_preferences, BootTimeScheduler::shared(), SystemClock::shared()))
    , m_shelf(std::make_unique<ShelfStore>(*m_preferences))
    , m_focus(std::make_unique<FocusMonitor>(BootTimeScheduler::shared()))
    , m_scheduler(scheduler ? *scheduler : BootTimeScheduler::shared()) {
    // The alarm's gaps run on the same boot-time clock as the timer's finish.
    TimerAlarm::setScheduler(&BootTimeScheduler::shared());
    m_accessibility = std::move(accessibility);
}

AppDelegate::~AppDelegate() {
    PreviewEnvironment::setShared({});
}

NowPlayingController& AppDelegate::nowPlaying() {
    if (!m_nowPlaying) m_nowPlaying = std::make_unique<NowPlayingController>(*m_settings);
    return *m_nowPlaying;
}

LyricsController& AppDelegate::lyrics() {
    if (!m_lyrics) m_lyrics = std::make_unique<LyricsController>(*m_settings, nowPlaying());
    return *m_lyrics;
}

AgentMonitor& AppDelegate::agents() {
    if (!m_agents) {
        m_agents = std::make_unique<AgentMonitor>(*m_activities, BootTimeScheduler::shared(),
                                                  SystemClock::shared());
        // Hook events come in bursts; the views take them once a frame.
        m_agents->paceAnnouncements(&AnimationClock::shared());
    }
    return *m_agents;
}

MeetingAlerts& AppDelegate::meetings() {
    if (!m_meetings)
        m_meetings =
            std::make_unique<MeetingAlerts>(*m_calendar, *m_settings, *m_urlOpener,
                                            BootTimeScheduler::shared(), SystemClock::shared());
    return *m_meetings;
}

BluetoothDevices& AppDelegate::bluetoothDevices() {
    if (!m_bluetooth) m_bluetooth = std::make_unique<BluezDevices>(QDBusConnection::systemBus());
    return *m_bluetooth;
}

MediaKeyController& AppDelegate::mediaKeys() {
    if (!m_mediaKeys) {
        m_mediaKeyPlatform = std::make_unique<MediaKeyPlatform>();
        auto& platform = *m_mediaKeyPlatform;
        m_mediaKeys = std::make_unique<MediaKeyController>(
            *m_activities,
            MediaKeyController::Platform{platform.tap, accessibility(), platform.brightness,
                                         AudioHardware::platform(), BootTimeScheduler::shared()});
    }
    return *m_mediaKeys;
}

// The keys are the media-key controller's to catch: they count as allowed once no other
// program holds them.
Accessibility& AppDelegate::keyGrabTrust() {
    if (!m_keyGrabTrust)
        m_keyGrabTrust = std::make_unique<KeyGrabTrust>([this] { return mediaKeys().isCatching(); },
                                                        [this] { return mediaKeys().heldKeys(); });
    return *m_keyGrabTrust;
}

Accessibility& AppDelegate::accessibility() {
    if (!m_accessibility) m_accessibility = std::make_unique<DesktopAccessibility>();
    return *m_accessibility;
}

TrayHost& AppDelegate::trayHost() {
    if (!m_trayHost) m_trayHost = std::make_unique<SystemTrayHost>();
    return *m_trayHost;
}

const NotchEnvironment& AppDelegate::notchEnvironment() {
    if (!m_notchEnvironment) {
        m_appLocator = std::make_unique<DesktopEntryAppLocator>();
        m_launcher = std::make_unique<GioApplicationLauncher>();
        m_fileViewer = std::make_unique<FreedesktopFileViewer>();
        m_agentAppIcons =
            std::make_unique<AgentAppIcon>(*m_appLocator, DesktopEntryIcons::shared());
        m_notchEnvironment = std::make_unique<NotchEnvironment>(NotchEnvironment::Services{
            accessibility(), *m_urlOpener, *m_calendarApp, *m_appLocator, *m_launcher,
            *m_fileViewer, *m_agentAppIcons, BootTimeScheduler::shared(), SystemClock::shared(),
            AnimationClock::shared(), trayHost()});
    }
    return *m_notchEnvironment;
}

SettingsWindowController& AppDelegate::settingsWindow() {
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<SettingsWindowController>(
            *m_settings, *m_launchAtLogin, nowPlaying(), *m_visualizer, *m_calendar, *m_updates,
            [this, life = std::weak_ptr<int>(m_life)] {
                if (!life.expired()) showSetup(SetupModel::Step::welcome);
            },
            [] { quit(); }, accessibility(), &keyGrabTrust(), &trayHost());
    }
    return *m_settingsWindow;
}

// One notch per chosen display, then the greeting once the first-run setup is done.
void AppDelegate::startNotches() {
    // The record in its order: the lazy accessors create now playing, lyrics, the
    // meeting alerts and the agent monitor in this order.
    const NotchServices services{*m_settings,     nowPlaying(),  lyrics(), *m_visualizer,
                                 *m_audioOutputs, *m_activities, *m_timer, *m_shelf,
                                 *m_calendar,     meetings(),    agents()};
    m_notchPlatform = std::make_unique<NotchPlatformParts>(m_scheduler);
    NotchPlatformParts& p = *m_notchPlatform;
    const NotchPlatform platform{
        p.screens, p.windows, p.windows, *p.pointer, *p.pointerEvents, p.drags, *m_sleep,
        p.session, p.panelWindows, m_scheduler, SystemClock::shared(), Haptics::platform(),
        &QtScreens::desktopRect,
        // Qt's device ids are X11's only on its xcb platform.
        QGuiApplication::platformName() == QLatin1String("xcb") ? &p.naturalScrolling : nullptr,
        &StatusNotifierItem::isShownBy};
    m_coordinator = std::make_unique<NotchCoordinator>(services, platform, notchEnvironment());
    // The edge HUD, where the panels can let clicks through (inert on Wayland alone).
    if (p.panelWindows.isConnected())
        m_edgeHUD = std::make_unique<EdgeHUDController>(
            *m_settings, *m_activities,
            EdgeHUDPlatform{p.screens, p.panelWindows, &QtScreens::desktopRect,
                            notchEnvironment().activities, &m_coordinator->fullScreen()});
    // A preference file that is there but cannot be read was most likely written by a
    // finished setup, and nothing a setup chose could be saved this run: no setup then.
    if (m_preferences->boolean(QStringLiteral("completedSetup")).value_or(false) ||
        m_preferences->fileUnread())
        m_coordinator->greet();
    else
        m_setupStart = m_scheduler.after(seconds(setupDelay), [this] { showSetup(); });
}

void AppDelegate::showSetup(SetupModel::Step step) {
    if (m_setup || !m_coordinator) return;
    m_launchAtLogin->setStatus(m_launchAtLogin->systemStatus());
    m_calendar->refresh(SystemClock::shared().now());
    if (!m_bluetoothAuthorization) {
        // BlueZ tells about adapters.
        m_bluetoothAuthorization = std::make_unique<AdapterBluetoothAuthorization>(
            [this] { return static_cast<BluezDevices&>(bluetoothDevices()).hasAdapter(); });
    }
    // Each setup gets its own access state, which lives exactly as long as its model (the
    // notch's views hold the model).
    struct Parts {
        Parts(Accessibility& keys, CalendarStore& calendar, BluetoothAuthorization& bluetooth,
              UrlOpener& opener)
            : access(keys, calendar, bluetooth, opener) {}
        SetupAccess access;
        std::optional<SetupModel> model;
    };
    auto parts = std::make_shared<Parts>(keyGrabTrust(), *m_calendarStore,
                                         *m_bluetoothAuthorization, *m_urlOpener);
    const QString stored = m_settings->userName();
    const bool completed = m_preferences->boolean(QStringLiteral("completedSetup")).value_or(false);
    parts->model.emplace(step, stored.isEmpty() ? SetupModel::suggestedName() : stored,
                         !completed || m_launchAtLogin->isEnabled(), SetupModel::installedAgents(),
                         *m_settings, *m_launchAtLogin, *m_calendar, parts->access,
                         [this, life = std::weak_ptr<int>(m_life)] {
                             if (!life.expired()) setupFinished();
                         });
    m_setup = std::shared_ptr<SetupModel>(parts, &*parts->model);
    m_coordinator->setSetup(m_setup);
}

void AppDelegate::setupFinished() {
    m_preferences->set(true, QStringLiteral("completedSetup"));
    if (m_settings->replaceSystemHUD() && !keyGrabTrust().isTrusted())
        m_preferences->set(MediaKeyController::signingIdentity(),
                           QStringLiteral("askedForAccessibilitySignature"));
    // The model may be the caller: it is released after this turn.
    postToMain([model = std::move(m_setup)] {});
    if (m_coordinator) m_coordinator->endSetup();
}

void AppDelegate::applicationDidFinishLaunching() {
    qCInfo(lcApp) << "Velmora" << VELMORA_VERSION << "started";
    startNotches();
    // The settings previews pause their demonstrations under the user's Reduce Motion.
    PreviewEnvironment::setShared({nullptr, nullptr, nullptr, &accessibility()});
    nowPlaying().start();
    agents().start();
    wireMeetings();
    wireMediaKeys();
    startLockScreen();
    startVisualizerLoop();
    startSystemHUDLoop();
    wireFocus();
    startMediaTitleLoop();
    askForAccessibilityOnce(
        m_preferences->boolean(QStringLiteral("completedSetup")).value_or(false));
    startPowerMonitor();
    // Read the paired devices now, so the first headphone greeting finds them.
    bluetoothDevices();
    wireAgentDone();
    wireTimerFinished();
    m_audioOutputs->onHeadphonesConnected =
        [this, life = std::weak_ptr<int>(m_life)](const AudioOutputDevice& device) {
            if (!life.expired()) deviceConnected(device);
        };
}

// The player on the lock screen, with the lock-screen settings; nothing can show above a
// Linux screen locker, so its space refuses every panel (and says so once per lock).
void AppDelegate::startLockScreen() {
    m_lockScreenParts = std::make_unique<LockScreenParts>();
    m_lockScreen = std::make_unique<LockScreenController>(
        *m_settings, nowPlaying(), lyrics(), *m_visualizer,
        LockScreenController::Environment{makeUnavailableLockScreenSpace(),
                                          m_lockScreenParts->notifications,
                                          m_lockScreenParts->screens,
                                          &QtScreens::desktopRect,
                                          &makeUnavailableLockScreenClock,
                                          {},
                                          &accessibility(),
                                          PlayerTime::app()});
}

// Bluetooth headphones show their battery at once and again 1.5 s later, when the
// device has had time to report it; the re-read replaces only this device's activity.
void AppDelegate::deviceConnected(const AudioOutputDevice& device) {
    if (!m_settings->deviceActivity()) return;
    if (!device.isBluetooth) {
        m_activities->show(
            TransientActivity::deviceConnected(device.name, device.systemImage, std::nullopt));
        Haptics::platform().perform(HapticPattern::levelChange);
        return;
    }
    m_activities->show(TransientActivity::deviceConnected(
        device.name, device.systemImage, DeviceBattery::battery(bluetoothDevices(), device.name)));
    Haptics::platform().perform(HapticPattern::levelChange);
    m_batteryReread = BootTimeScheduler::shared().after(
        std::chrono::milliseconds(1500), [this, life = std::weak_ptr<int>(m_life), device] {
            if (life.expired()) return;
            if (const auto battery = DeviceBattery::battery(bluetoothDevices(), device.name))
                m_activities->updateDevice(
                    TransientActivity::deviceConnected(device.name, device.systemImage, battery));
        });
}

// The access reminder and the media-key reaction.
void AppDelegate::wireMediaKeys() {
    const std::weak_ptr<int> life = m_life;
    mediaKeys().onStillWaiting = [this, life] {
        // Never over the first-run setup, which asks for the keys itself.
        if (life.expired() || m_setup) return;
        if (!m_settings->shouldRemindAboutAccess(SystemClock::shared().now())) return;
        m_settings->setAccessRemindedAt(SystemClock::shared().now());
        m_activities->show(TransientActivity::notice("Volume", "Free the keys another app holds",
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
}

// A media activity shown by a key press before the new track's details arrived takes
// them in place, keeping its display time; any other activity is left alone.
void AppDelegate::startMediaTitleLoop() {
    keepObserving([this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        const auto& info = nowPlaying().info();
        if (!info) return;
        const auto& current = m_activities->current.get();
        if (!current) return;
        const auto* media = std::get_if<TransientActivity::Media>(&current->value);
        if (!media || (media->title == info->title && media->artist == info->artist)) return;
        m_activities->update(TransientActivity::media(media->action, info->title, info->artist));
    });
}

// Asks once per signing identity for the right to catch the keys, after the setup and
// only while the system HUD is replaced and the process is not trusted. The identity
// is stored before asking, so a crash in the prompt does not ask again.
void AppDelegate::askForAccessibilityOnce(bool completedSetup) {
    if (!completedSetup || !m_settings->replaceSystemHUD() || accessibility().isTrusted()) return;
    const QString identity = MediaKeyController::signingIdentity();
    const QString key = QStringLiteral("askedForAccessibilitySignature");
    if (m_preferences->string(key) == identity) return;
    m_preferences->set(identity, key);
    accessibility().requestTrust();
}

void AppDelegate::wireAgentDone() {
    agents().onDone = [this, life = std::weak_ptr<int>(m_life)](CodingAgent agent) {
        if (life.expired()) return;
        AgentDoneSound::play(agent == CodingAgent::claude ? m_settings->claudeDoneSound()
                                                          : m_settings->codexDoneSound());
    };
}

// The card first, then a fresh look, so that a meeting already due shows its card now;
// the start sound only from then on.
void AppDelegate::wireMeetings() {
    const auto life = std::weak_ptr<int>(m_life);
    meetings().onCard = [this, life](const Meeting& meeting) {
        if (!life.expired()) m_activities->show(TransientActivity::meeting(meeting));
    };
    meetings().update(SystemClock::shared().now());
    meetings().onStart = [this, life](const Meeting&) {
        if (!life.expired()) AgentDoneSound::play(m_settings->meetingSound());
    };
}

void AppDelegate::wireTimerFinished() {
    m_timer->onFinish = [this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        m_activities->show(TransientActivity::timerFinished());
        TimerAlarm::start(m_settings->timerSoundName(), m_settings->timerRing());
    };
}

// The keys are caught and Focus followed exactly while the system HUD is replaced.
void AppDelegate::startSystemHUDLoop() {
    keepObserving([this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        const bool wanted = m_settings->replaceSystemHUD();
        if (wanted != mediaKeys().isEnabled()) mediaKeys().setEnabled(wanted);
        m_focus->setEnabled(wanted);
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

void AppDelegate::quit() {
    QCoreApplication::quit();
}

void AppDelegate::applicationWillTerminate() {
    // The notches go first: their views read the services stopped below.
    m_edgeHUD.reset();
    m_coordinator.reset();
    m_visualizer->setActive(false);
    if (m_agents) m_agents->stop();
    if (m_mediaKeys && m_mediaKeys->isEnabled()) m_mediaKeys->setEnabled(false);
    if (m_nowPlaying) m_nowPlaying->stop();
    m_preferences->synchronize();
    qCInfo(lcApp) << "Velmora stopped";
}

} // namespace velmora
