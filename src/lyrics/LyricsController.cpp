/*
 * Turns the lyrics setting and the now-playing record into one observable state. On a track change
 * update() cancels the previous task and answers from memory, or lets lookUp() ask the disk cache
 * and then the service. A result ends in found(); an error ends in Failed and retryLater(), whose
 * timer leads back into update(). Callbacks may arrive late, so they test `life` and then
 * isCurrent() before they touch the controller.
 */
#include "lyrics/LyricsController.h"

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/ObservationLoop.h"
#include "lyrics/LyricsCache.h"
#include "nowplaying/NowPlayingController.h"

#include <tuple>

namespace velmora {

namespace {

QString composed(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace

bool LyricsController::TrackKey::operator<(const TrackKey& other) const {
    return std::tie(title, artist, album) < std::tie(other.title, other.artist, other.album);
}

// The flag is what stops a disk answer already on its way, since the task keeps no handle for that
// step.
void LyricsController::Task::cancel() {
    cancelled = true;
    retry.cancel();
    if (lookup) lookup->cancel();
}

LyricsController::LyricsController(AppSettings& settings, NowPlayingController& nowPlaying)
    : LyricsController(settings, nowPlaying,
                       {BootTimeScheduler::shared(), SystemClock::shared(),
                        LRCLibClient(LRCLibClient::defaultOrigin, BootTimeScheduler::shared()),
                        LyricsCache::defaultDirectory()}) {}

LyricsController::LyricsController(AppSettings& settings, NowPlayingController& nowPlaying,
                                   Environment environment)
    : m_settings(settings)
    , m_nowPlaying(nowPlaying)
    , m_scheduler(environment.scheduler)
    , m_clock(environment.clock)
    , m_client(std::move(environment.client))
    , m_diskCache(std::make_shared<LyricsCache>(std::move(environment.cacheDirectory))) {
    // `life` expires when the controller is destroyed, so a later run of the observer does not
    // call update() on a dead object.
    keepObserving([this, life = std::weak_ptr<int>(m_life)] {
        if (!life.expired()) update();
    });
}

// A lookup under way runs on: its result still reaches the disk cache.
LyricsController::~LyricsController() = default;

void LyricsController::update() {
    std::optional<NowPlayingInfo> info;
    if (m_settings.lyricsEnabled()) info = m_nowPlaying.info();
    if (!info) {
        if (!m_currentKey) return;
        cancelTask();
        m_currentKey.reset();
        m_state = Off{};
        return;
    }
    // Composed here because TrackKey compares code units; case still counts, unlike in the disk
    // key. Two spellings that differ only in case therefore have separate memory entries but share
    // one cache file.
    const TrackKey key{composed(info->title), composed(info->artist), composed(info->album)};
    // Pausing, seeking or another player with the same track start nothing.
    if (m_currentKey == key) return;
    m_currentKey = key;
    cancelTask();
    // An entry that holds no lyrics is a remembered "none" and differs from a missing entry, which
    // starts a lookup.
    if (const auto cached = m_cache.find(key); cached != m_cache.end()) {
        m_state = cached->second ? State(Loaded{*cached->second}) : State(Unavailable{});
        return;
    }
    m_state = Loading{};
    lookUp(key, LyricsCache::key(info->title, info->artist, info->album),
           {key.title, key.artist, key.album, info->duration});
}

void LyricsController::lookUp(const TrackKey& key, const QString& diskKey,
                              const LRCLibClient::Query& query) {
    auto task = std::make_shared<Task>();
    m_task = task;
    const std::weak_ptr<int> life = m_life;
    // Cache and client are captured by value and the clock by address, so the lookup can finish
    // without the controller. The clock must outlive it.
    m_diskCache->hit(diskKey, m_clock.now(),
                     [this, life, task, key, diskKey, query, cache = m_diskCache, client = m_client,
                      clock = &m_clock](std::optional<LyricsCache::Hit> hit) {
                         if (hit) {
                             // `life` has to be tested first: isCurrent() reads members through
                             // `this`.
                             if (life.expired() || !isCurrent(task, key)) return;
                             const auto* lyrics = std::get_if<LyricsCache::Found>(&*hit);
                             found(lyrics ? std::optional(lyrics->lyrics) : std::nullopt, key);
                             return;
                         }
                         // Only the task is asked, not `life`: destroying the controller does not
                         // cancel the task, so the service is still queried and the answer stored.
                         if (task->cancelled) return;
                         task->lookup = client.lyrics(query, [this, life, task, key, diskKey, cache,
                                                              clock](LRCLibClient::Result result) {
                             if (!result) {
                                 if (life.expired() || !isCurrent(task, key)) return;
                                 m_state = Failed{};
                                 retryLater(key);
                                 return;
                             }
                             // Stored even when the track changed meanwhile: the answer is right
                             // for it.
                             cache->store(*result, diskKey, clock->now());
                             if (!life.expired() && isCurrent(task, key)) found(*result, key);
                         });
                     });
}

bool LyricsController::isCurrent(const std::shared_ptr<Task>& task, const TrackKey& key) const {
    return !task->cancelled && m_currentKey == key;
}

void LyricsController::found(const std::optional<Lyrics>& lyrics, const TrackKey& key) {
    // The whole map is dropped at the limit, not just its oldest entry: with 301 entries held, the
    // next result leaves a map of one.
    if (m_cache.size() >= memoryCacheLimit) m_cache.clear();
    m_cache[key] = lyrics;
    // A success resets the count, so a later failure of this track starts again with the shortest
    // wait.
    m_retries.erase(key);
    m_state = lyrics ? State(Loaded{*lyrics}) : State(Unavailable{});
}

void LyricsController::retryLater(const TrackKey& key) {
    // Counts 0, 1 and 2 pick waits of 15, 60 and 300 seconds; at 3 the state stays Failed. The
    // count survives a track change, so a track that used up its retries gets one lookup when it
    // plays again, but no new retries until a result arrives.
    const int count = m_retries.contains(key) ? m_retries[key] : 0;
    if (count >= int(retryDelays.size())) return;
    m_retries[key] = count + 1;
    auto task = std::make_shared<Task>();
    m_task = task;
    task->retry = m_scheduler.after(retryDelays[std::size_t(count)],
                                    [this, life = std::weak_ptr<int>(m_life), task, key] {
                                        if (life.expired() || !isCurrent(task, key)) return;
                                        // Without this, update() would find the same track and
                                        // return before looking anything up.
                                        m_currentKey.reset();
                                        update();
                                    });
}

void LyricsController::cancelTask() {
    // Callbacks share ownership of the task, so they still see the flag after the controller lets
    // go of it.
    if (m_task) m_task->cancel();
    m_task.reset();
}

} // namespace velmora
