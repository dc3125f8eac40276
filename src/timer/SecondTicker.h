// A once-a-second beat for readouts: reading tick() inside an observed layout or paint
// redraws it every second, on the seconds counted from the ticker's creation. The beat
// runs only while it is read: a beat that nobody read since the last one (a hidden
// readout, which is not laid out again) stops it, and the next read starts it again on
// the same seconds.
//
// date() is the wall-clock date of the last beat due, not the moment a redraw happens to
// run: a readout computed from it moves by exactly one second per beat, however late a
// beat fires or whatever else redraws in between.
#pragma once

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/Scheduler.h"

namespace velmora {

class SecondTicker final {
public:
    explicit SecondTicker(Scheduler& scheduler, const Clock& clock = SystemClock::shared())
        : m_scheduler(scheduler)
        , m_origin(scheduler.now())
        , m_dateOrigin(clock.now()) {}
    qint64 tick() const {
        auto* self = const_cast<SecondTicker*>(this);
        self->m_read = true;
        if (!m_task.isPending()) self->schedule();
        return m_tick.get();
    }
    // The date of the beat due last: the creation's wall-clock date plus the whole
    // seconds since.
    QDateTime date() const { return m_dateOrigin.addSecs(elapsedSeconds()); }
    // Whether the next beat is waiting (for tests).
    bool isRunning() const { return m_task.isPending(); }

private:
    qint64 elapsedSeconds() const {
        return (m_scheduler.now() - m_origin) / Duration(std::chrono::seconds(1));
    }
    void schedule() {
        const qint64 elapsed = elapsedSeconds();
        m_task = m_scheduler.at(m_origin + std::chrono::seconds(elapsed + 1), [this] {
            if (!std::exchange(m_read, false)) return;
            schedule();
            m_tick.set(m_tick.peek() + 1);
        });
    }
    Scheduler& m_scheduler;
    Instant m_origin;
    QDateTime m_dateOrigin;
    bool m_read = false;
    Observable<qint64> m_tick{0};
    ScheduledTask m_task;
};

} // namespace velmora
