// A player's state and the now-playing payload the app reads from it.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmora::adapter {

struct PlayerState {
    QString service; // the player's well-known bus name
    QString desktopEntry;
    QVariantMap metadata;
    QString playbackStatus;
    double rate = 1.0;
    std::optional<bool> shuffle;
    qint64 positionMicros = 0;
    qint64 positionEpochMicros = 0; // when the position was read
    QString artworkData;            // Base64 of the local artwork file, when read

    bool isPlaying() const { return playbackStatus == QStringLiteral("Playing"); }
    // Where the player is now, running on from the last reading while it plays.
    qint64 currentPositionMicros(qint64 nowEpochMicros) const;
};

// The identifier of the player's application: its desktop entry, else the bus name's
// last part without an instance suffix.
QString applicationIdentifier(const PlayerState& state);

// The payload: "title", "artist", "album", "playing", "playbackRate", "durationMicros",
// "elapsedTimeMicros", "timestampEpochMicros", "bundleIdentifier", "shuffleMode" and,
// with `withArtwork`, "artworkData" when the artwork was read. A stopped player plays
// nothing: its payload is empty.
QJsonObject nowPlayingPayload(const PlayerState& state, bool withArtwork);

// The keys of `current` that differ from `previous`, and null for the keys it lost.
QJsonObject payloadDiff(const QJsonObject& previous, const QJsonObject& current);

// Base64 of the artwork file at a local "mpris:artUrl"; empty for anything else.
QString readLocalArtwork(const QVariant& artUrl);

qint64 epochMicrosNow();

} // namespace velmora::adapter
