// A date that moves on once a second, from the moment it is made: views that read it
// while they lay out or paint redraw every second and on nothing else. Each entry's date
// is the creation's date plus whole seconds, on beats counted from the creation, so an
// elapsed time read from it moves by exactly one second per entry however late a beat
// fires.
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
        , m_origin(scheduler.now())
        , m_dateOrigin(clock.now())
        , m_date(m_dateOrigin) {
        next();
    }
    AgentTimeline(const AgentTimeline&) = delete;
    AgentTimeline& operator=(const AgentTimeline&) = delete;

    // The date of the current entry (an observable read).
    QDateTime date() const { return m_date.get(); }
    Clock& clock() const { return m_clock; }

private:
    void next() {
        const qint64 due = (m_scheduler.now() - m_origin) / Duration(std::chrono::seconds(1)) + 1;
        m_tick = m_scheduler.at(m_origin + std::chrono::seconds(due), [this] {
            const qint64 elapsed =
                (m_scheduler.now() - m_origin) / Duration(std::chrono::seconds(1));
            m_date.set(m_dateOrigin.addSecs(elapsed));
            next();
        });
    }

    Scheduler& m_scheduler;
    Clock& m_clock;
    Instant m_origin;
    QDateTime m_dateOrigin;
    Observable<QDateTime> m_date;
    ScheduledTask m_tick;
};

} // namespace velmora
