#include "OneShotCommands.h"

#include "ActivePlayerRecord.h"
#include "BusCall.h"
#include "PlayerTracker.h"
#include "StreamReporter.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace velmora::adapter {

namespace {

void finish(bool success) {
    QCoreApplication::exit(success ? 0 : 1);
}

// Runs `action` with the active player (or none) once the players have been read, each
// waited for `readingWaitMs` at most: the one the stream shows, when it is as good a
// choice as any.
void withActivePlayer(const QDBusConnection& bus, ArtworkReading artwork, int readingWaitMs,
                      std::function<void(MprisPlayer*)> action) {
    QTimer::singleShot(commandDeadlineMs, qApp, [] { finish(false); });
    auto* tracker = new PlayerTracker(bus, artwork, readingWaitMs, qApp);
    tracker->setPreferred(QString::fromStdString(ActivePlayerRecord::load()));
    QObject::connect(tracker, &PlayerTracker::ready, qApp,
                     [tracker, action = std::move(action)] { action(tracker->active()); });
    tracker->start();
}

void seekTo(MprisPlayer& player, qint64 micros) {
    const PlayerState& state = player.state();
    const BusValue& trackId = state.metadata.trackId;
    if (trackId.kind == BusValue::Kind::objectPath) {
        const QDBusObjectPath path(QString::fromStdString(trackId.text));
        player.call(QStringLiteral("SetPosition"), {QVariant::fromValue(path), micros}, finish);
        return;
    }
    // Without a track identifier only a relative seek is possible, and only from a
    // known position.
    const std::optional<std::int64_t> current = state.currentPositionMicros(epochMicrosNow());
    if (!current) return finish(false);
    player.call(QStringLiteral("Seek"), {qlonglong(saturatingDifference(micros, *current))},
                finish);
}

} // namespace

void runSelfTest(const QDBusConnection& bus) {
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    callAsync(bus, list, qApp, [](const QDBusMessage& reply) {
        finish(reply.type() == QDBusMessage::ReplyMessage);
    });
}

void runGet(const QDBusConnection& bus, bool withArtwork) {
    // A single reading answers at once: it carries local artwork only, never waiting for
    // a download.
    const ArtworkReading artwork = withArtwork ? ArtworkReading::localFiles : ArtworkReading::none;
    withActivePlayer(bus, artwork, singleReadingWaitMs, [withArtwork](MprisPlayer* player) {
        const QJsonObject payload =
            player ? payloadObject(nowPlayingPayload(player->state(), withArtwork)) : QJsonObject();
        const QByteArray bytes = QJsonDocument(payload).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        finish(true);
    });
}

void runSend(const QDBusConnection& bus, int code) {
    static const QHash<int, QString> methods{
        {0, QStringLiteral("Play")},      {1, QStringLiteral("Pause")},
        {2, QStringLiteral("PlayPause")}, {4, QStringLiteral("Next")},
        {5, QStringLiteral("Previous")},
    };
    // The command's own call gets what the deadline leaves after the players' readings.
    withActivePlayer(bus, ArtworkReading::none, callTimeoutMs, [code](MprisPlayer* player) {
        if (!player) return finish(false);
        if (methods.contains(code)) return player->call(methods.value(code), {}, finish);
        const std::optional<bool> shuffle = player->state().shuffle;
        if (code == 6 && shuffle) return player->setShuffle(!*shuffle, finish);
        finish(false);
    });
}

void runSeek(const QDBusConnection& bus, qint64 micros) {
    withActivePlayer(bus, ArtworkReading::none, callTimeoutMs, [micros](MprisPlayer* player) {
        if (!player) return finish(false);
        seekTo(*player, std::max<qint64>(micros, 0));
    });
}

} // namespace velmora::adapter
