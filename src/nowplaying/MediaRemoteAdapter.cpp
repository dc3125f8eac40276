/*
 * Keeps one adapter stream running and turns its output into onUpdate calls. launchStream() gives
 * each launch a new generation number as its token; consume() cuts the bytes into lines,
 * handleLine() reports them, and streamEnded() plans the next launch or gives up. Handlers and
 * timers hold a raw `this`, so they depend on m_life still existing. Callbacks may call stop() or
 * restart(), so state is settled before a callback runs or checked again after it.
 */
#include "nowplaying/MediaRemoteAdapter.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace velmora {

Q_LOGGING_CATEGORY(lcMediaRemoteAdapter, "com.tarrow.velmora.MediaRemoteAdapter")

namespace {
constexpr double firstRestartDelay = 1.0;
constexpr double longestRestartDelay = 30.0;
constexpr int launchesBeforeGivingUp = 3;
constexpr double heldReportDelay = 0.6;
} // namespace

MediaRemoteAdapter::Location MediaRemoteAdapter::defaultLocation() {
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-nowplaying-adapter")};
}

std::shared_ptr<MediaRemoteAdapter>
MediaRemoteAdapter::create(Location location, PreferenceDomain& preferences, Scheduler& scheduler) {
    const QFileInfo program(location.executable);
    if (!program.isFile() || !program.isExecutable()) return nullptr;
    return std::make_shared<MediaRemoteAdapter>(std::move(location), preferences, scheduler);
}

MediaRemoteAdapter::MediaRemoteAdapter(Location location, PreferenceDomain& preferences,
                                       Scheduler& scheduler)
    : m_location(std::move(location))
    , m_preferences(preferences)
    , m_scheduler(scheduler) {}

MediaRemoteAdapter::~MediaRemoteAdapter() = default;

void MediaRemoteAdapter::start() {
    if (m_isRunning) return;
    m_isRunning = true;
    m_failedStarts = 0;
    launchStream();
}

void MediaRemoteAdapter::stop() {
    m_isRunning = false;
    // A new generation makes bytes and end reports still queued from the old stream fail their
    // token check.
    ++m_streamGeneration;
    endStream();
    // A report held back from the old stream must not reach the controller any more.
    m_heldEmptyTask.cancel();
    m_heldEmptyState.reset();
}

void MediaRemoteAdapter::restart() {
    if (!m_isRunning) return;
    qCInfo(lcMediaRemoteAdapter, "Restarting the adapter stream");
    endStream();
    m_restartDelay = firstRestartDelay;
    m_failedStarts = 0;
    launchStream();
}

void MediaRemoteAdapter::endStream() {
    if (m_stream) m_stream->end();
    m_stream.reset();
}

void MediaRemoteAdapter::launchStream() {
    const quint64 token = ++m_streamGeneration;
    m_buffer.clear();
    m_streamDelivered = false;
    LifelineStream::Handlers handlers{
        [this, token](QByteArray bytes) { consume(bytes, token); },
        [this, token](int status) { streamEnded(token, status); },
    };
    LifelineStream::Command command{
        m_location.executable,
        {QStringLiteral("stream"), QStringLiteral("--micros"), QStringLiteral("--debounce=50")},
        m_location.shell,
    };
    // m_life is the owner: once the adapter is destroyed, the handlers, which capture `this`, are
    // no longer called.
    auto stream = LifelineStream::start(command, m_life, std::move(handlers));
    if (!stream) {
        qCWarning(lcMediaRemoteAdapter, "Could not start the adapter: %s",
                  qUtf8Printable(stream.error()));
        scheduleRestart();
        return;
    }
    m_stream = std::move(*stream);
}

void MediaRemoteAdapter::consume(const QByteArray& bytes, quint64 token) {
    if (token != m_streamGeneration) return;
    m_buffer.append(bytes);
    // A chunk can hold several lines or part of one: after "a\nb" the line "a" is handled and "b"
    // waits in the buffer for its line feed.
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        handleLine(line);
        // A callback may have stopped or restarted the stream.
        if (token != m_streamGeneration) return;
    }
    // Complete lines are gone by now, so the limit measures only the unfinished rest.
    if (m_buffer.size() > longestLine) dropOverlongStream();
}

// A stream that never ends its line would hold ever more memory: it is ended (nothing
// more of it is read) and counts as a launch that ended.
void MediaRemoteAdapter::dropOverlongStream() {
    qCWarning(lcMediaRemoteAdapter,
              "Adapter stream wrote %lld bytes without a line feed; restarting",
              qlonglong(m_buffer.size()));
    // Without a new generation, chunks already queued would refill the buffer, and the end of this
    // stream could be counted a second time.
    ++m_streamGeneration;
    m_buffer = QByteArray();
    endStream();
    if (!m_isRunning) return;
    // The counter rises only for a launch that delivered nothing, so the third such launch in a
    // row gives up. No exit status is known here, hence -1.
    if (!m_streamDelivered && ++m_failedStarts >= launchesBeforeGivingUp) return giveUp(-1);
    scheduleRestart();
}

void MediaRemoteAdapter::giveUp(int status) {
    qCWarning(lcMediaRemoteAdapter, "Adapter stream keeps failing (status %d); giving up", status);
    // Cleared before the callback, because start() returns at once while the adapter counts as
    // running.
    m_isRunning = false;
    if (onUnavailable) onUnavailable();
}

void MediaRemoteAdapter::handleLine(const QByteArray& line) {
    if (line.isEmpty()) return;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject()) return;
    const QJsonValue payloadValue = document.object().value(QStringLiteral("payload"));
    if (!payloadValue.isObject()) return;
    const NowPlayingPayload payload = payloadValue.toObject();
    const QJsonValue diff = document.object().value(QStringLiteral("diff"));
    const bool isDiff = diff.isBool() && diff.toBool();

    // Saved before the flag is set below, since the choice further down needs to know whether an
    // earlier report of this launch came through.
    const bool delivered = m_streamDelivered;
    m_restartDelay = firstRestartDelay;
    m_streamDelivered = true;
    m_failedStarts = 0;
    // A newer valid report replaces one that is held back, which would otherwise arrive late and
    // overwrite it.
    m_heldEmptyTask.cancel();
    m_heldEmptyState.reset();

    // As the first line of a launch, {"payload":{}} is held back, while a payload with a title or
    // a line with "diff" true goes out at once. After that first report, nothing is held.
    if (delivered || isDiff || payload.contains(QStringLiteral("title"))) {
        if (onUpdate) onUpdate(payload, isDiff);
    } else {
        // The first report of a launch often says "nothing plays" just before the
        // player's state arrives; hold it briefly so the notch does not flicker.
        holdEmptyState(payload);
    }
}

void MediaRemoteAdapter::holdEmptyState(const NowPlayingPayload& payload) {
    m_heldEmptyState = payload;
    std::weak_ptr<int> life = m_life;
    m_heldEmptyTask = m_scheduler.after(seconds(heldReportDelay), [this, life] {
        if (!life.lock() || !m_heldEmptyState) return;
        // The held state is emptied before the callback runs, so a callback that stops the adapter
        // or brings in another report finds nothing left over.
        const NowPlayingPayload held = *std::exchange(m_heldEmptyState, std::nullopt);
        if (onUpdate) onUpdate(held, false);
    });
}

void MediaRemoteAdapter::streamEnded(quint64 token, int status) {
    // The end of a stream that was stopped or replaced is ignored, as its successor must not be
    // torn down for it.
    if (!m_stream || token != m_streamGeneration) return;
    // This empties m_stream, which the restart task requires before it launches. The generation
    // stays the same, so bytes posted after the end are still consumed until the next launch.
    endStream();
    if (!m_isRunning) return;
    if (!m_streamDelivered && ++m_failedStarts >= launchesBeforeGivingUp) return giveUp(status);
    qCWarning(lcMediaRemoteAdapter, "Adapter stream exited with status %d, restarting", status);
    scheduleRestart();
}

void MediaRemoteAdapter::scheduleRestart() {
    // The wait is taken before doubling: 1, 2, 4, 8, 16, and then 32 is cut to 30. A valid report
    // sets it back to 1.
    const double wait = m_restartDelay;
    m_restartDelay = std::min(wait * 2, longestRestartDelay);
    std::weak_ptr<int> life = m_life;
    m_restartTask = m_scheduler.after(seconds(wait), [this, life] {
        // stop() leaves this task pending, so it checks for itself that the adapter still runs and
        // that start() or restart() has not launched a stream in the meantime.
        if (life.lock() && m_isRunning && !m_stream) launchStream();
    });
}

} // namespace velmora
