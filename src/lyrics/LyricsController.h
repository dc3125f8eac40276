// The lyrics of the track that plays now: looked up in memory, then on disk, then at
// the lyrics service whenever the track changes, and retried on their own after a
// failure. Main thread only.
#pragma once

#include "core/Observable.h"
#include "core/Scheduler.h"
#include "lyrics/LRCLibClient.h"
#include "lyrics/Lyrics.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace velmora {

class AppSettings;
class Clock;
class LyricsCache;
class NowPlayingController;

class LyricsController final {
public:
    struct Loaded {
        Lyrics lyrics; // synced, plain or instrumental
        bool operator==(const Loaded&) const = default;
    };
    struct Off { // lyrics are switched off, or nothing plays
        bool operator==(const Off&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Unavailable { // the service has none (found now or remembered)
        bool operator==(const Unavailable&) const = default;
    };
    struct Failed { // the last lookup ended with an error
        bool operator==(const Failed&) const = default;
    };
    // Off first: a default State is off.
    using State = std::variant<Off, Loaded, Loading, Unavailable, Failed>;

    struct Environment {
        Scheduler& scheduler; // retry waits
        Clock& clock;         // dates of the disk cache's entries
        LRCLibClient client;
        std::optional<QString> cacheDirectory;
    };

    // The app's controller: the public service, the boot-time scheduler, the system
    // clock and the cache folder.
    LyricsController(AppSettings& settings, NowPlayingController& nowPlaying);
    LyricsController(AppSettings& settings, NowPlayingController& nowPlaying,
                     Environment environment);
    ~LyricsController();
    LyricsController(const LyricsController&) = delete;
    LyricsController& operator=(const LyricsController&) = delete;

    const State& state() const { return m_state.get(); }

    // Waits before the first, second and third automatic retry of a track.
    static constexpr std::array<std::chrono::seconds, 3> retryDelays{
        std::chrono::seconds(15), std::chrono::seconds(60), std::chrono::seconds(300)};
    // The memory cache is emptied when a result arrives while it holds this many.
    static constexpr std::size_t memoryCacheLimit = 301;

private:
    // Title, artist and album in canonical composition, so that plain comparison is
    // canonical equivalence.
    struct TrackKey {
        QString title;
        QString artist;
        QString album;
        bool operator==(const TrackKey&) const = default;
        bool operator<(const TrackKey& other) const;
    };
    // The running lookup or the pending retry.
    struct Task {
        bool cancelled = false;
        std::shared_ptr<LRCLibClient::Lookup> lookup;
        ScheduledTask retry;
        void cancel();
    };

    void update();
    void lookUp(const TrackKey& key, const QString& diskKey, const LRCLibClient::Query& query);
    void found(const std::optional<Lyrics>& lyrics, const TrackKey& key);
    void retryLater(const TrackKey& key);
    void cancelTask();
    // The task is still the current one and its track still plays.
    bool isCurrent(const std::shared_ptr<Task>& task, const TrackKey& key) const;

    AppSettings& m_settings;
    NowPlayingController& m_nowPlaying;
    Scheduler& m_scheduler;
    Clock& m_clock;
    LRCLibClient m_client;
    std::shared_ptr<LyricsCache> m_diskCache;
    std::map<TrackKey, int> m_retries;
    std::map<TrackKey, std::optional<Lyrics>> m_cache;
    std::optional<TrackKey> m_currentKey;
    std::shared_ptr<Task> m_task;
    Observable<State> m_state;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
