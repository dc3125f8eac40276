// A once-a-second beat for readouts: reading tick() inside an observed layout or paint
// redraws it every second, on the seconds counted from the ticker's creation. The beat
// runs only while it is read: a beat that nobody read since the last one (a hidden
// readout, which is not laid out again) stops it, and the next read starts it again on
// the same seconds.
#pragma once

#include "core/Observable.h"
#include "core/Scheduler.h"

namespace velmora {

class SecondTicker final {
public:
    explicit SecondTicker(Scheduler& scheduler)
        : m_scheduler(scheduler)
        , m_origin(scheduler.now()) {}
    qint64 tick() const {
        auto* self = const_cast<SecondTicker*>(this);
        self->m_read = true;
        if (!m_task.isPending()) self->schedule();
        return m_tick.get();
    }
    // Whether the next beat is waiting (for tests).
    bool isRunning() const { return m_task.isPending(); }

private:
    void schedule() {
        const qint64 elapsed = (m_scheduler.now() - m_origin) / Duration(std::chrono::seconds(1));
        m_task = m_scheduler.at(m_origin + std::chrono::seconds(elapsed + 1), [this] {
            if (!std::exchange(m_read, false)) return;
            schedule();
            m_tick.set(m_tick.peek() + 1);
        });
    }
    Scheduler& m_scheduler;
    Instant m_origin;
    bool m_read = false;
    Observable<qint64> m_tick{0};
    ScheduledTask m_task;
};

} // namespace velmora
