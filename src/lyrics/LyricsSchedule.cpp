/*
 * Computes the playback position from a now-playing record and derives from it the sung line and
 * the dates of coming line changes. lineIndex() and entries() both add `lead` to that position, so
 * a line is reported from the moment its change was scheduled.
 */
#include "lyrics/LyricsSchedule.h"

#include "lyrics/Lyrics.h"

#include <algorithm>
#include <cmath>

namespace velmora {

double lyricsPosition(const NowPlayingInfo& info, const QDateTime& at, bool advance) {
    double position = info.elapsed;
    if (advance && info.timestamp.isValid())
        position += info.timestamp.secondsTo(PreciseDate(at)) * info.playbackRate;
    if (!(position >= 0)) return 0; // negative, or not a number
    // A duration of 0 or less sets no upper limit.
    return info.duration > 0 ? std::min(info.duration, position) : position;
}

std::optional<int> Lyrics::lineIndex(const NowPlayingInfo& info, const QDateTime& at) const {
    const double position = lyricsPosition(info, at, info.isPlaying);
    if (!isSynced) return std::nullopt;
    const double t = position + LyricsSchedule::lead;
    if (lines.empty() || t < lines.front().time) return std::nullopt;
    int lo = 0;
    int hi = int(lines.size()) - 1;
    while (lo < hi) {
        // Rounded up so the search ends: with lo 2 and hi 3, rounding down would give 2 and `lo =
        // mid` would change nothing. Among equal times the last line wins.
        const int mid = (lo + hi + 1) / 2;
        if (t >= lines[mid].time)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

std::vector<QDateTime> LyricsSchedule::entries(const QDateTime& from) const {
    std::vector<QDateTime> dates{from};
    const double rate = info.playbackRate;
    if (!info.isPlaying || !(rate > 0)) return dates;
    const double threshold = lyricsPosition(info, from, true) + lead;
    // Beyond this a date cannot be written down (and would never come anyway).
    constexpr double farthest = 1e12;
    for (double time : lineTimes) {
        if (!(time > threshold)) continue;
        // At position 9.75 the threshold is 10; a line at 20 with rate 2 waits 10 / 2 + 0.01 =
        // 5.01 seconds.
        const double wait = (time - threshold) / rate + margin;
        if (!(wait < farthest)) continue;
        dates.push_back(from.addMSecs(std::llround(wait * 1000)));
    }
    return dates;
}

} // namespace velmora
