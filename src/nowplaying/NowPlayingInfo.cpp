#include "nowplaying/NowPlayingInfo.h"

#include <cmath>

namespace velmora {

double NowPlayingInfo::position(const QDateTime& now) const {
    double value = elapsed;
    if (isPlaying) value += double(timestamp.msecsTo(now)) / 1000.0 * playbackRate;
    if (!(value >= 0)) // also NaN
        value = 0;
    if (duration > 0 && value > duration) value = duration;
    return value;
}

} // namespace velmora
