// A date that moves on once a second, from the moment it is made: views that read it
// while they lay out or paint redraw every second and on nothing else.
#pragma once

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/Scheduler.h"

#include <QDateTime>

namespace velmora {

class AgentTimeline final {
public:
    AgentTimeline(Scheduler& scheduler, Clock& clock)
        : m_scheduler(scheduler)
        , m_clock(clock)
        , m_date(clock.now()) {
        next();
    }
    AgentTimeline(const AgentTimeline&) = delete;
    AgentTimeline& operator=(const AgentTimeline&) = delete;

    // The date of the current entry (an observable read).
    QDateTime date() const { return m_date.get(); }
    Clock& clock() const { return m_clock; }

private:
    void next() {
        m_tick = m_scheduler.after(seconds(1.0), [this] {
            m_date.set(m_clock.now());
            next();
        });
    }

    Scheduler& m_scheduler;
    Clock& m_clock;
    Observable<QDateTime> m_date;
    ScheduledTask m_tick;
};

} // namespace velmora
