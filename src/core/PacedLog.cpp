#include "core/PacedLog.h"

namespace velmora {

PacedLog::PacedLog(Scheduler& scheduler, double period, SayOne sayOne, SayCounts sayCounts)
    : m_scheduler(scheduler)
    , m_period(period)
    , m_sayOne(std::move(sayOne))
    , m_sayCounts(std::move(sayCounts)) {}

PacedLog::~PacedLog() {
    // The scheduler may be gone already: only what was counted is said.
    m_periodEnd.cancel();
    if (m_countedTotal > 0) m_sayCounts(m_countedTotal, m_counted);
}

void PacedLog::add(const QString& line) {
    const Instant now = m_scheduler.now();
    if (!m_said || now - *m_said >= seconds(m_period)) {
        // A lone line makes no timer.
        m_sayOne(line);
        m_said = now;
        return;
    }
    ++m_counted[line];
    ++m_countedTotal;
    if (!m_periodEnd.isPending())
        m_periodEnd = m_scheduler.at(*m_said + seconds(m_period), [this] { sayCounted(); });
}

void PacedLog::sayCounted() {
    if (m_countedTotal == 0) return; // quiet: the next line is said as it comes
    const int total = m_countedTotal;
    const std::map<QString, int> counted = std::move(m_counted);
    m_counted.clear();
    m_countedTotal = 0;
    m_said = m_scheduler.now();
    m_sayCounts(total, counted);
}

} // namespace velmora
