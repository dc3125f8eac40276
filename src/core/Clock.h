// The wall clock, injectable: readouts that show a time of day and dates stored in
// records read it. Waits use the Scheduler's boot-time clock instead.
#pragma once

#include <QDateTime>

namespace velmora {

class Clock {
public:
    virtual ~Clock() = default;
    // The current date, in UTC.
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    static Clock& shared();
};

} // namespace velmora
