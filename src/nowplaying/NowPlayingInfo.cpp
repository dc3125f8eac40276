#include "nowplaying/NowPlayingInfo.h"

#include <cmath>

namespace velmora {

PreciseDate::PreciseDate(const QDateTime& date)
    : m_valid(date.isValid())
    , m_micros(date.isValid() ? date.toMSecsSinceEpoch() * 1000 : 0) {}

PreciseDate PreciseDate::fromEpochMicros(qint64 micros) {
    PreciseDate date;
    date.m_valid = true;
    date.m_micros = micros;
    return date;
}

QDateTime PreciseDate::toDateTime() const {
    if (!m_valid) return {};
    // Whole milliseconds, rounded down also before 1970.
    const qint64 msecs = m_micros / 1000 - (m_micros % 1000 < 0 ? 1 : 0);
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

double PreciseDate::secondsTo(const PreciseDate& later) const {
    // In doubles: the two may lie as far apart as the range allows.
    return (double(later.m_micros) - double(m_micros)) / 1e6;
}

double NowPlayingInfo::position(const PreciseDate& now) const {
    double value = elapsed;
    if (isPlaying) value += timestamp.secondsTo(now) * playbackRate;
    if (!(value >= 0)) // also NaN
        value = 0;
    if (duration > 0 && value > duration) value = duration;
    return value;
}

} // namespace velmora
