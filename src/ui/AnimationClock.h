// The one clock that drives every running animation from a single frame tick.
//
// While something moves it delivers a frame every frame interval on its scheduler;
// while nothing moves it schedules nothing at all. The app's clock runs on the app's
// scheduler; tests build one on a manual scheduler and advance it.
#pragma once

#include "core/Scheduler.h"

#include <vector>

namespace velmora {

// Something that moves with the frames: an animated value or a keyframe player.
class AnimationTicker {
public:
    virtual ~AnimationTicker() = default;
    // Moves to `now`; returns false once it has nothing more to do.
    virtual bool tick(Instant now) = 0;
};

class AnimationClock {
public:
    explicit AnimationClock(Scheduler& scheduler, Duration frameInterval = seconds(1.0 / 60));
    ~AnimationClock();
    AnimationClock(const AnimationClock&) = delete;
    AnimationClock& operator=(const AnimationClock&) = delete;

    // The clock views use: the app's, unless a test installs its own (nullptr restores).
    static AnimationClock& shared();
    static void setShared(AnimationClock* clock);

    Instant now() const { return m_scheduler.now(); }

    // Adds a ticker to the next frames (once, however often called); removes one.
    void start(AnimationTicker* ticker);
    void stop(AnimationTicker* ticker);

    bool isRunning() const { return m_nextFrame.isPending(); }
    std::size_t activeCount() const;
    quint64 framesDelivered() const { return m_frames; }

private:
    void frame();

    Scheduler& m_scheduler;
    Duration m_interval;
    std::vector<AnimationTicker*> m_tickers;
    ScheduledTask m_nextFrame;
    quint64 m_frames = 0;
};

} // namespace velmora
