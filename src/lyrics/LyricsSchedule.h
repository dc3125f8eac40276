// Line timing: which line is sung at a moment, and the moments at which that changes,
// both from the now-playing record alone. A line counts as sung `lead` seconds before
// its start, so that its text is on screen as the singing starts.
#pragma once

#include "nowplaying/NowPlayingInfo.h"

#include <QDateTime>

#include <vector>

namespace velmora {

struct LyricsSchedule {
    static constexpr double lead = 0.25;
    // Added to each change date, so that a redraw at that date falls past the change.
    static constexpr double margin = 0.01;

    std::vector<double> lineTimes; // start times of the lines, in line order
    NowPlayingInfo info;

    // The dates at which the sung line changes, after `from` itself: only `from` while
    // the record is paused or its rate is not positive.
    std::vector<QDateTime> entries(const QDateTime& from) const;
};

// The playback position of `info` at `at`, in seconds, kept within 0 and a positive
// duration. `advance`: run on from `elapsed` at the playback rate.
double lyricsPosition(const NowPlayingInfo& info, const QDateTime& at, bool advance);

} // namespace velmora
