/*
 * Moves time to a target one deadline at a time, asking afresh after each run, so newly added
 * tasks count too.
 */
#include "support/ManualScheduler.h"

namespace velmora::test {

void ManualScheduler::advance(Duration by) {
    const Instant target = m_now + std::max(by, Duration::zero());
    while (auto deadline = nextDeadline()) {
        if (*deadline > target) break;
        m_now = std::max(m_now, *deadline);
        Scheduler::runDue(m_now);
    }
    m_now = target;
}

} // namespace velmora::test
