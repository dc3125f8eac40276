// The record of the track that plays, as the whole app reads it.
#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

namespace velmora {

// A point in time to the microsecond, as players report it: QDateTime stops at the
// millisecond, and two reports a fraction of a millisecond apart are different reports.
class PreciseDate {
public:
    // An invalid date.
    PreciseDate() = default;
    // The date to its millisecond; invalid for an invalid date.
    PreciseDate(const QDateTime& date); // NOLINT: a QDateTime is a coarser date
    static PreciseDate fromEpochMicros(qint64 micros);

    bool isValid() const { return m_valid; }
    qint64 epochMicros() const { return m_micros; }
    QDateTime toDateTime() const;
    // Seconds from this date to `later` (negative when it lies before).
    double secondsTo(const PreciseDate& later) const;

    bool operator==(const PreciseDate&) const = default;
    auto operator<=>(const PreciseDate&) const = default;

private:
    bool m_valid = false;
    qint64 m_micros = 0;
};

struct NowPlayingInfo {
    // The application that plays; empty when the source names none.
    QString sourceBundleID;
    QString title; // never empty in a record
    QString artist;
    QString album;
    bool isPlaying = false;
    double duration = 0; // seconds; 0 when unknown
    double elapsed = 0;  // seconds, true at `timestamp`
    PreciseDate timestamp;
    double playbackRate = 0; // 0 whenever paused
    std::optional<bool> isShuffled;

    // The position at `now`, running on from `elapsed` at `playbackRate`, kept within
    // 0 and (when known) the duration.
    double position(const PreciseDate& now) const;

    // Doubles compare as doubles, so a NaN never equals anything.
    bool operator==(const NowPlayingInfo&) const = default;
};

} // namespace velmora
