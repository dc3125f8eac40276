// The fallback now-playing source, for when the adapter is not wanted or not usable:
// it asks two named players, Spotify first and Rhythmbox second, what they play, once a
// second over MPRIS on the session bus, and sends media commands to the player it last
// reported. It reports with the adapter's payload keys, always as full updates.
//
// A player that is not on the bus, or that plays nothing (stopped), is left out; when
// both have a track the playing one wins, Spotify when both play or both are paused.
// Only Spotify's artwork address is downloaded (http and https only, 2xx answers only,
// at most artworkByteLimit bytes within artworkTimeout), once per address.
#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "nowplaying/NowPlayingSource.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class WebTransfer;

class AppleScriptPlayers final : public NowPlayingSource {
public:
    // The players asked, in the order that decides which wins.
    static inline const QStringList players = {QStringLiteral("org.mpris.MediaPlayer2.spotify"),
                                               QStringLiteral("org.mpris.MediaPlayer2.rhythmbox")};
    static constexpr double pollInterval = 1.0;
    // How long a status read or a command may take on the bus.
    static constexpr int callTimeoutMs = 5000;
    static constexpr qint64 artworkByteLimit = 8 * 1024 * 1024;
    static constexpr double artworkTimeout = 15.0;

    // One player's track, as its MPRIS properties tell it.
    struct Track {
        QString bundleIdentifier;
        bool isPlaying = false;
        QString title;
        std::optional<QString> artist;
        std::optional<QString> album;
        std::optional<double> duration; // seconds
        std::optional<double> position; // seconds
        std::optional<bool> shuffled;
        std::optional<QString> artworkURL;
        std::optional<QDBusObjectPath> trackId;
    };

    // `scheduler` and `clock` must outlive the source.
    AppleScriptPlayers(QDBusConnection bus, Scheduler& scheduler, Clock& clock);
    ~AppleScriptPlayers() override;
    AppleScriptPlayers(const AppleScriptPlayers&) = delete;
    AppleScriptPlayers& operator=(const AppleScriptPlayers&) = delete;

    void start() override;
    void stop() override;
    void send(NowPlayingCommand command) override;
    void seek(double position) override;

    // The identifier a player's bus name reports as "bundleIdentifier".
    static QString bundleIdentifier(const QString& busName);
    // The track in a player's "org.mpris.MediaPlayer2.Player" properties: none when it
    // plays nothing (neither playing nor paused). A track without a title is malformed:
    // like an undecodable answer it drops the whole poll (`malformed` set).
    static std::optional<Track> track(const QString& busName, const QVariantMap& properties,
                                      bool& malformed);
    // The playing track, else the first; nothing for an empty list.
    static std::optional<Track> pick(const std::vector<Track>& tracks);

private:
    void poll();
    void scheduleTick();
    void report(const std::optional<Track>& track);
    void loadArtwork(const QString& address);
    void perform(const QString& method, const QVariantList& arguments, const QString& statement);
    void toggleShuffle();
    void commandFinished(bool ok, const QString& statement, const QString& player);

    QDBusConnection m_bus;
    Scheduler& m_scheduler;
    Clock& m_clock;
    // Parent of the pending bus calls; destroyed with the source.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();

    ScheduledTask m_timer;
    bool m_isStarted = false;
    bool m_isQuerying = false;
    std::optional<QString> m_currentPlayer; // bus name
    std::optional<QDBusObjectPath> m_currentTrackId;
    std::optional<QString> m_artworkURL;
    std::optional<QString> m_artworkBase64;
    std::shared_ptr<WebTransfer> m_download; // the latest artwork download, until it ends
    int m_downloads = 0;                     // artwork downloads started
    ScheduledTask m_downloadTimeout;
    bool m_reportedEmpty = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
