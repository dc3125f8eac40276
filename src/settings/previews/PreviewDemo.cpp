/*
 * Plays or stops a demonstration by reducing screen visibility and Reduce Motion to one yes or no
 * in refresh(). Only a change of that answer cancels the sleep or calls begin().
 */
#include "settings/previews/PreviewDemo.h"

#include "core/MainThread.h"

#include <QPointer>

namespace velmora {

PreviewDemo::PreviewDemo(PreviewEnvironment env, QGraphicsItem* parent)
    : PreviewItem(parent)
    , m_env(env) {}

void PreviewDemo::sleep(double seconds, std::function<void()> then) {
    m_sleep = m_env.scheduler->after(velmora::seconds(seconds), std::move(then));
}

void PreviewDemo::refresh() {
    bool reduce = false;
    m_motion.cancel();
    // The change is announced before the value is stored: look again on the next turn.
    m_motion = withObservationTracking([&] { reduce = m_env.reduceMotion(); },
                                       [guard = QPointer<PreviewDemo>(this)] {
                                           // The item may be destroyed before the posted call
                                           // runs, hence the guard.
                                           postToMain([guard] {
                                               if (guard) guard->refresh();
                                           });
                                       });
    const bool run = isOnScreen() && !reduce;
    // An unchanged answer must leave the pending sleep alone, or the loop would restart midway.
    if (run == m_running) return;
    m_running = run;
    m_sleep.cancel();
    if (run) begin();
}

} // namespace velmora
