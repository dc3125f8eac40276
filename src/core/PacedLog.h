// A line that can come many times a second (a busy agent's hooks, a device that keeps
// coming and going, a peer on the bus sending junk): said at once after a quiet period,
// then those that follow within the period counted and said as one line when it ends,
// for as long as they keep coming. Main thread only.
#pragma once

#include "core/Scheduler.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace velmora {

class PacedLog {
public:
    // `sayOne` writes a line as it comes; `sayCounts` the period's count, in all and by
    // line, when the period ends.
    using SayOne = std::function<void(const QString& line)>;
    using SayCounts = std::function<void(int total, const std::map<QString, int>& byLine)>;
    PacedLog(Scheduler& scheduler, double period, SayOne sayOne, SayCounts sayCounts);
    // Says what was counted and not yet said.
    ~PacedLog();
    PacedLog(const PacedLog&) = delete;
    PacedLog& operator=(const PacedLog&) = delete;

    void add(const QString& line);
    double period() const { return m_period; }

private:
    void sayCounted();

    Scheduler& m_scheduler;
    double m_period;
    SayOne m_sayOne;
    SayCounts m_sayCounts;
    std::optional<Instant> m_said; // the last line written
    std::map<QString, int> m_counted;
    int m_countedTotal = 0;
    ScheduledTask m_periodEnd; // declared last: cancelled before the rest goes
};

} // namespace velmora
