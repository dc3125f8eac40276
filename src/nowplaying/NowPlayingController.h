// The one now-playing service: owns the source in use, merges its updates and
// publishes the record, the source application's icon and the live-activity flag.
#pragma once

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/Scheduler.h"
#include "nowplaying/NowPlayingCommand.h"
#include "nowplaying/NowPlayingInfo.h"
#include "nowplaying/NowPlayingPayload.h"
#include "nowplaying/NowPlayingSource.h"
#include "platform/ApplicationIcons.h"

#include <QColor>
#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class MediaRemoteAdapter;
class WakeSignals;

class NowPlayingController final {
public:
    enum class SourceKind { starting, mediaRemote, appleScript };

    struct Environment {
        Scheduler& scheduler;
        Clock& clock;
        ApplicationIcons& icons;
        // The adapter source; absent when its program is missing.
        std::shared_ptr<MediaRemoteAdapter> adapter;
        // Makes the fallback source (the two named players); none installs no fallback.
        std::function<std::shared_ptr<NowPlayingSource>()> makeFallback = {};
        // Where wake and unlock are announced: logind on the system bus, the
        // screensaver on the session bus. Absent buses are not watched.
        std::optional<QDBusConnection> systemBus = std::nullopt;
        std::optional<QDBusConnection> sessionBus = std::nullopt;
        // The logind object path of this login session (for its Unlock signal).
        QString sessionPath = {};
    };

    // The app's controller: boot-time scheduler, system clock, desktop entries, and the
    // adapter program installed next to the app.
    explicit NowPlayingController(AppSettings& settings);
    NowPlayingController(AppSettings& settings, Environment environment);
    ~NowPlayingController();
    NowPlayingController(const NowPlayingController&) = delete;
    NowPlayingController& operator=(const NowPlayingController&) = delete;

    const std::optional<NowPlayingInfo>& info() const { return m_info.get(); }
    const SharedImage& artwork() const { return m_artwork.get(); }
    const SharedImage& sourceAppIcon() const { return m_sourceAppIcon.get(); }
    const QColor& accentColor() const { return m_accentColor.get(); }
    // The notch shows the now-playing live activity.
    bool isActive() const { return m_isActive.get(); }
    SourceKind sourceKind() const { return m_sourceKind.get(); }
    // The audio comes to this machine through AirPlay (reads `info`).
    bool isAirPlayReceiver() const;

    // Chooses the source once: the fallback players when "nowPlayingSource" is
    // "appleScript" or the adapter is missing or fails its self-test, else the adapter.
    void start();
    // Stops the installed source and the health check; a choice still waiting for the
    // self-test is dropped.
    void stop();
    // Restarts the adapter's stream 1.5 s after the last of a burst of calls, while the
    // adapter is the source.
    void resync(const QString& reason);
    // Whether a one-shot reading of the adapter agrees with `info` on the title and the
    // playing flag.
    static bool matches(const std::optional<NowPlayingInfo>& info,
                        const NowPlayingPayload& snapshot);

    static constexpr double resyncDelay = 1.5;
    static constexpr double healthCheckPeriod = 30;
    static constexpr double healthCheckTolerance = 5;
    static constexpr double healthCheckRecheck = 3;

    // Installs `source`, stopping the one before and starting from an empty state.
    void use(std::shared_ptr<NowPlayingSource> source, SourceKind kind);
    // Merges one update of the installed source.
    void apply(const NowPlayingPayload& payload, bool isDiff);

    void send(NowPlayingCommand command);
    // These also update `info` at once, without waiting for the player's answer.
    void togglePlayPause();
    void toggleShuffle();
    void seek(double to);

    // The icon of the installed application with this identifier, or none.
    SharedImage appIcon(const QString& bundleIdentifier) const;
    // The record a payload describes, or none when it names no track. `clock` is read
    // only when the payload carries no usable timestamp.
    static std::optional<NowPlayingInfo> makeInfo(const NowPlayingPayload& payload,
                                                  const Clock& clock);

    // A health check is under way (from its first reading until its last step).
    bool isCheckingHealth() const { return m_isCheckingHealth; }

    static inline const QString airPlayReceiverID = QStringLiteral("com.apple.controlcenter");

private:
    void watchForWake(const Environment& environment);
    void useFallback();
    void startHealthCheck();
    void checkHealth();
    void finishHealthCheck() { m_isCheckingHealth = false; }
    void updateArtwork();
    void updateActivity();
    void updateSourceIcon(const std::optional<NowPlayingInfo>& previous);

    AppSettings& m_settings;
    Scheduler& m_scheduler;
    Clock& m_clock;
    ApplicationIcons& m_icons;
    std::shared_ptr<MediaRemoteAdapter> m_adapter;
    std::shared_ptr<NowPlayingSource> m_source;
    NowPlayingPayload m_state;
    ScheduledTask m_deactivateTask;
    std::function<std::shared_ptr<NowPlayingSource>()> m_makeFallback;
    std::optional<QString> m_artworkBase64;
    ScheduledTask m_resyncTask;
    ScheduledTask m_healthCheck;
    ScheduledTask m_healthRecheck;
    bool m_isCheckingHealth = false;
    std::unique_ptr<WakeSignals> m_wakeSignals;

    Observable<std::optional<NowPlayingInfo>> m_info;
    // Filled by the artwork decoding; absent until then.
    Observable<SharedImage> m_artwork;
    Observable<SharedImage> m_sourceAppIcon;
    Observable<QColor> m_accentColor{QColor(Qt::white)};
    Observable<bool> m_isActive{false};
    Observable<SourceKind> m_sourceKind{SourceKind::starting};

    // Alive while the source choice waits for the adapter's self-test.
    std::shared_ptr<int> m_pendingChoice;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// The case names, as the log writes them.
template <>
struct RawEnumTraits<NowPlayingController::SourceKind> {
    using Kind = NowPlayingController::SourceKind;
    static constexpr std::array<std::pair<Kind, std::string_view>, 3> table{{
        {Kind::starting, "starting"},
        {Kind::mediaRemote, "mediaRemote"},
        {Kind::appleScript, "appleScript"},
    }};
};

} // namespace velmora
