// A preview that plays a looping demonstration: it runs only while the preview is on
// screen and motion is not reduced, sleeping on the environment's scheduler between its
// steps. Leaving the screen or turning Reduce Motion on cancels the pending sleep, so
// nothing more changes; coming back, or turning Reduce Motion off, begins again from the
// state left behind.
#pragma once

#include "settings/previews/PreviewEnvironment.h"
#include "settings/previews/PreviewItem.h"

#include <functional>

namespace velmora {

class PreviewDemo : public PreviewItem {
public:
    explicit PreviewDemo(PreviewEnvironment env, QGraphicsItem* parent = nullptr);

    const PreviewEnvironment& environment() const { return m_env; }
    // Whether a demonstration is under way (a sleep is pending).
    bool isPlaying() const { return m_sleep.isPending(); }

protected:
    // Starts the demonstration from its first step.
    virtual void begin() = 0;
    // Sleeps `seconds`, then runs `then`; a new sleep replaces a pending one.
    void sleep(double seconds, std::function<void()> then);
    // Looks at the screen and Reduce Motion again; subclasses call it once constructed.
    void refresh();

    void onScreenChanged() override { refresh(); }

private:
    PreviewEnvironment m_env;
    ScheduledTask m_sleep;
    ObservationToken m_motion;
    bool m_running = false;
};

} // namespace velmora
