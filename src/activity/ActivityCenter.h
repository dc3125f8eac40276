// Holds the one activity the closed notch shows and clears it when its time is up.
#pragma once

#include "core/Observable.h"
#include "core/Scheduler.h"
#include "activity/TransientActivity.h"

#include <optional>

namespace velmora {

// No queue and no priorities: the activity shown last wins at once. Main thread only.
class ActivityCenter final {
public:
    explicit ActivityCenter(Scheduler& scheduler);
    ActivityCenter(const ActivityCenter&) = delete;
    ActivityCenter& operator=(const ActivityCenter&) = delete;

    // What is shown; absent when nothing is. A plain write neither arms nor cancels the
    // hide: the operations below are the ones that do.
    Observable<std::optional<TransientActivity>> current;

    // Shows the activity at once and counts its display time afresh, even when it
    // equals the one shown. A finished timer stays until replaced or hidden.
    void show(TransientActivity activity);
    // Replaces the current activity by a newer value of the same case; the display
    // time runs on as it was.
    void update(TransientActivity activity);
    // Like update(), for a headphone battery read again after the connection: replaces
    // the current activity only while it is the same device's (same name and symbol),
    // so a late reading never lands on another device's activity.
    void updateDevice(TransientActivity activity);
    // Clears the current activity now and cancels its pending hide.
    void hide();
    // Counts the shown activity's display time afresh from now, once per show(): for a
    // view that first reaches the screen later than its activity was shown. Does nothing
    // when the time is already up or the activity stays until cleared.
    void restartDisplayTime();

private:
    void armHide(Duration displayTime);

    Scheduler& m_scheduler;
    ScheduledTask m_hideTask;
    bool m_restarted = false;
};

} // namespace velmora
