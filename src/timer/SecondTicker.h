// A once-a-second beat for readouts: reading tick() inside an observed layout or paint
// redraws it every second, counted from the ticker's creation.
#pragma once

#include "core/Observable.h"
#include "core/Scheduler.h"

namespace velmora {

class SecondTicker final {
public:
    explicit SecondTicker(Scheduler& scheduler)
        : m_scheduler(scheduler) {
        schedule();
    }
    qint64 tick() const { return m_tick.get(); }

private:
    void schedule() {
        m_task = m_scheduler.after(seconds(1), [this] {
            m_tick.set(m_tick.peek() + 1);
            schedule();
        });
    }
    Scheduler& m_scheduler;
    Observable<qint64> m_tick{0};
    ScheduledTask m_task;
};

} // namespace velmora
