// The record of the track that plays, as the whole app reads it.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

struct NowPlayingInfo {
    // The application that plays; empty when the source names none.
    QString sourceBundleID;
    QString title; // never empty in a record
    QString artist;
    QString album;
    bool isPlaying = false;
    double duration = 0; // seconds; 0 when unknown
    double elapsed = 0;  // seconds, true at `timestamp`
    QDateTime timestamp;
    double playbackRate = 0; // 0 whenever paused
    std::optional<bool> isShuffled;

    // The position at `now`, running on from `elapsed` at `playbackRate`, kept within
    // 0 and (when known) the duration.
    double position(const QDateTime& now) const;

    // Doubles compare as doubles, so a NaN never equals anything.
    bool operator==(const NowPlayingInfo&) const = default;
};

} // namespace velmora
