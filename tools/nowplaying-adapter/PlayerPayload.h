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
    // None while the player does not tell its position (it refuses to, or gave no
    // usable value).
    std::optional<qint64> positionMicros;
    qint64 positionEpochMicros = 0; // when the position was read
    QString artworkData;            // Base64 of the artwork image, once read or fetched

    bool isPlaying() const { return playbackStatus == QStringLiteral("Playing"); }
    // Takes the player's "Rate": 1 for none, or for a value no player plays at.
    void setRate(const QVariant& value);
    // Takes a reading of the player's position, read at `nowEpochMicros`; a value that
    // is no position makes the position unknown.
    void setPosition(const QVariant& value, qint64 nowEpochMicros);
    // Where the player is now, running on from the last reading while it plays; none
    // when the position is unknown.
    std::optional<qint64> currentPositionMicros(qint64 nowEpochMicros) const;
};

// Positions and times beyond this many microseconds (about 285 years; the largest that
// JSON numbers carry exactly) are no player's.
constexpr qint64 largestMicros = qint64(1) << 53;
// No player plays faster than this.
constexpr double largestRate = 1000;

// A rate within reason: finite, above 0 and at most largestRate.
std::optional<double> usableRate(const QVariant& value);
// A position within reason: a whole number of microseconds within ±largestMicros.
std::optional<qint64> usablePosition(const QVariant& value);
// a - b, held within the range of qint64.
qint64 saturatingDifference(qint64 a, qint64 b);

// The identifier of the player's application: its desktop entry, else the bus name's
// last part without an instance suffix.
QString applicationIdentifier(const PlayerState& state);

// The payload: "title", "artist", "album", "playing", "playbackRate", "durationMicros",
// "elapsedTimeMicros", "timestampEpochMicros" (both only while the position is known),
// "bundleIdentifier", "shuffleMode" and, with `withArtwork`, "artworkData" when the
// artwork was read. A stopped player plays nothing: its payload is empty.
QJsonObject nowPlayingPayload(const PlayerState& state, bool withArtwork);

// The keys of `current` that differ from `previous`, and null for the keys it lost.
QJsonObject payloadDiff(const QJsonObject& previous, const QJsonObject& current);

// Base64 of the artwork file at a local "mpris:artUrl"; empty for anything else.
QString readLocalArtwork(const QVariant& artUrl);

qint64 epochMicrosNow();

} // namespace velmora::adapter
