/*
 * Keeps one now-playing record current from the installed source, along with the icon, artwork,
 * accent colour and activity flag that go with it. start() picks the adapter or the fallback and
 * hands it to use(), whose callback passes updates to apply(); that merges them into m_state and
 * rebuilds the record from the merged whole. Commands go to the source, and play/pause, shuffle
 * and seek also change the record ahead of its answer. For the adapter, periodic snapshots and
 * wake signals can restart the stream. Callbacks given to the source, to snapshots and to artwork
 * decoding check m_life before touching members.
 */
#include "nowplaying/NowPlayingController.h"

#include "core/AppSettings.h"
#include "core/Log.h"
#include "nowplaying/AppleScriptPlayers.h"
#include "nowplaying/ArtworkColor.h"
#include "nowplaying/MediaRemoteAdapter.h"
#include "nowplaying/PlayerTimes.h"
#include "platform/linux/DesktopEntryIcons.h"
#include "platform/linux/WakeSignals.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QString stringOrEmpty(const NowPlayingPayload& payload, const char* key) {
    const QJsonValue value = payload.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

double numberOr(const NowPlayingPayload& payload, const char* key, double fallback) {
    const QJsonValue value = payload.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : fallback;
}

std::optional<PreciseDate> dateFromEpochMicros(const NowPlayingPayload& payload) {
    const QJsonValue value = payload.value(QLatin1String("timestampEpochMicros"));
    if (!value.isDouble()) return std::nullopt;
    // Keep absurd values from other programs within the dates a count of microseconds
    // holds (about 292,000 years either way).
    const double micros = std::clamp(value.toDouble(), -9e18, 9e18);
    // The clamp at 9e18 lies below 2^63 (about 9.22e18), so the rounded value fits a signed 64-bit
    // count.
    return PreciseDate::fromEpochMicros(std::llround(micros));
}

// The first string found wins, so the parent application's identifier takes precedence. A parent
// that is absent or not a string falls through to the second key.
QString sourceBundleID(const NowPlayingPayload& payload) {
    for (const char* key : {"parentApplicationBundleIdentifier", "bundleIdentifier"}) {
        const QJsonValue value = payload.value(QLatin1String(key));
        if (value.isString()) return value.toString();
    }
    return {};
}

// After the fraction is dropped, modes up to 1 mean off and higher ones on: 1.9 gives false, 2
// gives true. Without a number the state is unknown, and toggleShuffle() then leaves the record
// alone.
std::optional<bool> isShuffled(const NowPlayingPayload& payload) {
    const QJsonValue value = payload.value(QLatin1String("shuffleMode"));
    if (!value.isDouble()) return std::nullopt;
    return std::trunc(value.toDouble()) > 1;
}

std::shared_ptr<MediaRemoteAdapter> installedAdapter(AppSettings& settings) {
    return MediaRemoteAdapter::create(MediaRemoteAdapter::defaultLocation(), settings.defaults(),
                                      BootTimeScheduler::shared());
}

} // namespace

NowPlayingController::NowPlayingController(AppSettings& settings)
    : NowPlayingController(settings, {BootTimeScheduler::shared(), SystemClock::shared(),
                                      DesktopEntryIcons::shared(), installedAdapter(settings),
                                      [] {
                                          return std::make_shared<AppleScriptPlayers>(
                                              QDBusConnection::sessionBus(),
                                              BootTimeScheduler::shared(), SystemClock::shared());
                                      },
                                      QDBusConnection::systemBus(), QDBusConnection::sessionBus(),
                                      WakeSignals::currentSessionPath()}) {}

NowPlayingController::NowPlayingController(AppSettings& settings, Environment environment)
    : m_settings(settings)
    , m_scheduler(environment.scheduler)
    , m_clock(environment.clock)
    , m_icons(environment.icons)
    , m_adapter(std::move(environment.adapter))
    , m_makeFallback(std::move(environment.makeFallback)) {
    // The adapter and the fallback maker have been moved out of `environment` by now; the watcher
    // reads only the buses and the session path, which are still intact.
    watchForWake(environment);
}

NowPlayingController::~NowPlayingController() = default;

std::optional<NowPlayingInfo> NowPlayingController::makeInfo(const NowPlayingPayload& payload,
                                                             const Clock& clock) {
    const QString title = stringOrEmpty(payload, "title");
    if (title.isEmpty()) return std::nullopt;
    NowPlayingInfo info;
    info.title = title;
    const QJsonValue playing = payload.value(QLatin1String("playing"));
    info.isPlaying = playing.isBool() && playing.toBool();
    const double rate = numberOr(payload, "playbackRate", 0);
    // Paused gives 0 whatever the payload says. A playing track whose rate is missing or not above
    // zero runs at 1, so that position() keeps advancing; a rate of 1.5 stays 1.5.
    info.playbackRate = !info.isPlaying ? 0.0 : rate > 0 ? rate : 1.0;
    // Without a timestamp, the elapsed time is taken as true at the moment the payload is read.
    info.timestamp = dateFromEpochMicros(payload).value_or(PreciseDate(clock.now()));
    info.sourceBundleID = sourceBundleID(payload);
    info.artist = stringOrEmpty(payload, "artist");
    info.album = stringOrEmpty(payload, "album");
    // A player that reports a length past any clock (2^53 and beyond, 2^63-1 for
    // "forever") has none.
    const double durationMicros = numberOr(payload, "durationMicros", 0);
    info.duration = isPlayerTime(durationMicros) ? durationMicros / 1e6 : 0;
    info.elapsed = numberOr(payload, "elapsedTimeMicros", 0) / 1e6;
    info.isShuffled = isShuffled(payload);
    return info;
}

bool NowPlayingController::isAirPlayReceiver() const {
    const auto& current = info();
    return current && current->sourceBundleID == airPlayReceiverID;
}

void NowPlayingController::start() {
    // Returns once a source is installed or while a choice is pending, so repeated calls cannot
    // run two self-tests side by side.
    if (m_sourceKind.peek() != SourceKind::starting || m_source || m_pendingChoice) return;
    if (m_settings.defaults().string(QStringLiteral("nowPlayingSource")) ==
            QStringLiteral("appleScript") ||
        !m_adapter) {
        useFallback();
        return;
    }
    // The token dies with the controller, with stop() and with a later start(): a
    // self-test that answers after any of them installs nothing.
    m_pendingChoice = std::make_shared<int>(0);
    std::weak_ptr<int> choice = m_pendingChoice;
    // A remembered pass answers inside this very call, so the token has to exist before it. The
    // captured copy keeps the adapter alive until the answer.
    m_adapter->verify([this, choice, adapter = m_adapter](bool passed) {
        if (!choice.lock()) return;
        m_pendingChoice.reset();
        if (!passed) {
            useFallback();
            return;
        }
        std::weak_ptr<int> life = m_life;
        // Set before use() starts the adapter, so a failure during the start already finds its
        // handler. m_adapter still holds the adapter when the fallback takes its place as
        // m_source.
        adapter->onUnavailable = [this, life] {
            if (life.lock()) useFallback();
        };
        use(adapter, SourceKind::mediaRemote);
    });
}

// With no maker, or one that returns null, the present source and its kind stay as they are.
void NowPlayingController::useFallback() {
    if (!m_makeFallback) return;
    if (auto fallback = m_makeFallback()) use(std::move(fallback), SourceKind::appleScript);
}

void NowPlayingController::stop() {
    m_pendingChoice.reset();
    if (m_source) m_source->stop();
    m_healthCheck.cancel();
}

void NowPlayingController::use(std::shared_ptr<NowPlayingSource> source, SourceKind kind) {
    if (m_source) m_source->stop();
    // Emptied and published before the new source goes in, so nothing of the old track stays on
    // show and the first diff of the new source merges into an empty state.
    m_state = {};
    apply({}, false);
    m_source = std::move(source);
    m_sourceKind = kind;
    std::weak_ptr<int> life = m_life;
    // Connected before start(), so that updates sent while the source starts are not lost.
    m_source->onUpdate = [this, life](const NowPlayingPayload& payload, bool isDiff) {
        if (life.lock()) apply(payload, isDiff);
    };
    m_source->start();
    // Without an adapter every check would return at once: no timer then.
    if (kind == SourceKind::mediaRemote && m_adapter) startHealthCheck();
}

void NowPlayingController::watchForWake(const Environment& environment) {
    std::weak_ptr<int> life = m_life;
    m_wakeSignals =
        std::make_unique<WakeSignals>(environment.systemBus, environment.sessionBus,
                                      environment.sessionPath, [this, life](const QString& reason) {
                                          if (life.lock()) resync(reason);
                                      });
}

void NowPlayingController::resync(const QString& reason) {
    if (m_sourceKind.peek() != SourceKind::mediaRemote) return;
    // A new request replaces the pending one: a burst gives one restart.
    m_resyncTask = m_scheduler.after(seconds(resyncDelay), [this, reason] {
        qCInfo(lcNowPlaying, "Resyncing now playing: %s", qUtf8Printable(reason));
        if (m_adapter) m_adapter->restart();
    });
}

void NowPlayingController::startHealthCheck() {
    // Scheduled again as soon as it fires, so the checks keep a 30 s rhythm whatever
    // each one waits for.
    m_healthCheck = m_scheduler.after(seconds(healthCheckPeriod), seconds(healthCheckTolerance), [this] {
        startHealthCheck();
        checkHealth();
    });
}

void NowPlayingController::checkHealth() {
    if (m_sourceKind.peek() != SourceKind::mediaRemote || !m_adapter || m_isCheckingHealth) return;
    // Set until finishHealthCheck(), so two checks never overlap. Each path that ends a check
    // while the controller lives has to clear it, or no later check would run.
    m_isCheckingHealth = true;
    std::weak_ptr<int> life = m_life;
    auto adapter = m_adapter;
    adapter->snapshot([this, life, adapter](std::optional<NowPlayingPayload> first) {
        if (!life.lock()) return;
        // A failed reading proves nothing about the stream, so it ends the check just as an
        // agreeing one does.
        if (!first || matches(m_info.peek(), *first)) {
            finishHealthCheck();
            return;
        }
        // A single mismatch may only be an update still on its way. The second reading, 3 s later,
        // is compared with the record as it stands then, and only another mismatch restarts the
        // stream.
        m_healthRecheck = m_scheduler.after(seconds(healthCheckRecheck), [this, life, adapter] {
            adapter->snapshot([this, life, adapter](std::optional<NowPlayingPayload> second) {
                if (!life.lock()) return;
                if (second && !matches(m_info.peek(), *second)) {
                    qCInfo(lcNowPlaying,
                           "Now playing fell out of sync with MPRIS; restarting the stream");
                    adapter->restart();
                }
                finishHealthCheck();
            });
        });
    });
}

bool NowPlayingController::matches(const std::optional<NowPlayingInfo>& info,
                                   const NowPlayingPayload& snapshot) {
    const QJsonValue title = snapshot.value(QLatin1String("title"));
    // A snapshot without a title agrees only with having no record. A record left over after
    // playback ended therefore counts as a mismatch.
    if (!title.isString() || title.toString().isEmpty()) return !info;
    const QJsonValue playing = snapshot.value(QLatin1String("playing"));
    return info && info->title == title.toString() &&
           info->isPlaying == (playing.isBool() && playing.toBool());
}

void NowPlayingController::apply(const NowPlayingPayload& payload, bool isDiff) {
    mergeUpdate(m_state, payload, isDiff);
    // A copy, because the next assignment replaces the record that the comparisons below need.
    const std::optional<NowPlayingInfo> previous = m_info.peek();
    m_info = makeInfo(m_state, m_clock);
    const std::optional<NowPlayingInfo>& current = m_info.peek();
    updateSourceIcon(previous);
    // Maps no record to -1, paused to 0 and playing to 1. Only a change between these reaches
    // updateActivity(), which restarts the countdown: repeated updates of a paused track would
    // otherwise keep putting off the deactivation.
    const auto playingState = [](const std::optional<NowPlayingInfo>& record) {
        return record ? int(record->isPlaying) : -1;
    };
    if (playingState(previous) != playingState(current)) updateActivity();
    updateArtwork();
}

void NowPlayingController::updateArtwork() {
    const QJsonValue value = m_state.value(QLatin1String("artworkData"));
    const std::optional<QString> text =
        value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    // The merged state carries the artwork along through updates that concern other fields;
    // unchanged text is not decoded again.
    if (text == m_artworkBase64) return;
    m_artworkBase64 = text;
    if (!text) {
        m_artwork = nullptr;
        m_accentColor = QColor(Qt::white);
        return;
    }
    std::weak_ptr<int> life = m_life;
    // Until this runs, the previous image and accent colour stay published. Data that cannot be
    // decoded ends like a track without artwork: no image and a white accent.
    const auto publish = [this, life, text = *text](std::optional<ArtworkColor::Decoded> decoded) {
        // Only the newest artwork publishes; older decodings are dropped here.
        if (!life.lock() || m_artworkBase64 != text) return;
        if (!decoded) {
            m_artwork = nullptr;
            m_accentColor = QColor(Qt::white);
            return;
        }
        m_artwork = std::make_shared<const QImage>(std::move(decoded->image));
        m_accentColor = decoded->accent;
    };
    // Decoded on the thread pool; the result comes back through the application
    // object, which outlives every controller.
    QThreadPool::globalInstance()->start([text = *text, publish] {
        std::optional<ArtworkColor::Decoded> decoded;
        if (const auto bytes = ArtworkColor::decodeBase64(text))
            decoded = ArtworkColor::decode(*bytes);
        // Queued to the application object's thread, so the observables are not written from the
        // pool thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [publish, decoded = std::move(decoded)]() mutable { publish(std::move(decoded)); },
            Qt::QueuedConnection);
    });
}

void NowPlayingController::updateSourceIcon(const std::optional<NowPlayingInfo>& previous) {
    const auto& current = m_info.peek();
    const auto id = [](const std::optional<NowPlayingInfo>& record) {
        return record ? std::optional<QString>(record->sourceBundleID) : std::nullopt;
    };
    // Tracks from the same application skip the icon lookup. No record and a record with an empty
    // identifier count as different here.
    if (id(previous) == id(current)) return;
    if (!current || current->sourceBundleID == airPlayReceiverID)
        m_sourceAppIcon = nullptr;
    else
        m_sourceAppIcon = appIcon(current->sourceBundleID);
}

SharedImage NowPlayingController::appIcon(const QString& bundleIdentifier) const {
    const auto path = m_icons.applicationPath(bundleIdentifier);
    return path ? m_icons.icon(*path) : nullptr;
}

void NowPlayingController::updateActivity() {
    // Any pending countdown is void first; otherwise a track resumed within the delay would still
    // lose its activity when the old task fired.
    m_deactivateTask.cancel();
    const auto& current = m_info.peek();
    if (!current) {
        m_isActive = false;
        return;
    }
    if (current->isPlaying) {
        m_isActive = true;
        return;
    }
    // A track first seen paused does not raise the activity; a pause only decides how long one
    // already shown stays.
    if (!m_isActive.peek()) return;
    const std::optional<Duration> wait = delay(m_settings.pauseBehavior());
    // No delay value keeps the activity for as long as the track is paused, while a delay of zero
    // or less ends it at once.
    if (!wait) return;
    if (*wait <= Duration::zero()) {
        m_isActive = false;
        return;
    }
    m_deactivateTask = m_scheduler.after(*wait, [this] { m_isActive = false; });
}

void NowPlayingController::send(NowPlayingCommand command) {
    qCInfo(lcNowPlaying, "Command %s via %s", qUtf8Printable(toRaw(command)),
           qUtf8Printable(toRaw(m_sourceKind.peek())));
    if (m_source) m_source->send(command);
}

void NowPlayingController::togglePlayPause() {
    send(NowPlayingCommand::togglePlayPause);
    if (!m_info.peek()) return;
    const QDateTime now = m_clock.now();
    NowPlayingInfo flipped = *m_info.peek();
    // Must come before the flip, while the old playing state and rate still hold. With 40 s
    // elapsed, stamped 10 s ago at rate 1, this gives 50; once marked paused, position() would
    // return 40.
    flipped.elapsed = flipped.position(now);
    flipped.timestamp = now;
    flipped.playbackRate = flipped.isPlaying ? 0.0 : 1.0;
    flipped.isPlaying = !flipped.isPlaying;
    m_info = flipped;
    // Called directly, since the source's confirming update will find the playing state already
    // changed and apply() will then leave the activity alone.
    updateActivity();
}

void NowPlayingController::toggleShuffle() {
    send(NowPlayingCommand::toggleShuffle);
    // Only a known shuffle state is inverted; an unknown one stays unknown until the source
    // reports it.
    if (m_info.peek() && m_info.peek()->isShuffled)
        m_info.mutate([](std::optional<NowPlayingInfo>& record) {
            record->isShuffled = !*record->isShuffled;
        });
}

void NowPlayingController::seek(double to) {
    qCInfo(lcNowPlaying, "Command seek");
    if (m_source) m_source->seek(to);
    if (!m_info.peek()) return;
    NowPlayingInfo moved = *m_info.peek();
    moved.elapsed = to;
    // The timestamp has to move with the position. After a seek to 60 s, a stamp 10 s old would
    // make position() return 70 for a track playing at rate 1.
    moved.timestamp = m_clock.now();
    m_info = moved;
}

} // namespace velmora
