// The one clock that drives every running animation from a single frame tick.
//
// While something moves it delivers a frame every frame interval on its scheduler;
// while nothing moves it schedules nothing at all. The app's clock runs on the app's
// scheduler; tests build one on a manual scheduler and advance it.
#pragma once

#include "core/Scheduler.h"

#include <functional>
#include <vector>

namespace velmora {

// Something that delivers frames paced by a display (a window's frame callback) instead
// of the clock's fixed interval. requestFrame() asks for one call of `frame` at the next
// frame and returns false when it cannot deliver one now (the window is not exposed), in
// which case the clock falls back to its own interval.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual bool requestFrame(std::function<void()> frame) = 0;
    // Forgets a requested frame that has not come yet.
    virtual void cancelFrame() = 0;
};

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
    Scheduler& scheduler() const { return m_scheduler; }

    // Adds a ticker to the next frames (once, however often called); removes one.
    void start(AnimationTicker* ticker);
    void stop(AnimationTicker* ticker);

    // Runs `fn` once at the next frame, before the animations move: work that views take at
    // most once a frame however often their state changes meanwhile. `fn` guards what it
    // captures; a clock destroyed first drops it.
    void atNextFrame(std::function<void()> fn);

    // Runs `fn` once when the frame under way has moved every animation (at the end of the
    // next frame outside one): work that needs the frame's values all moved, such as a
    // repaint made at once instead of on a later turn of the main loop.
    void atFrameEnd(std::function<void()> fn);
    // Whether the clock is delivering a frame now.
    bool isInFrame() const { return m_inFrame; }

    // Paces the frames by `source` while it is set (nullptr goes back to the interval).
    // The source must outlive its use or be unset first.
    void setFrameSource(FrameSource* source);
    FrameSource* frameSource() const { return m_source; }

    bool isRunning() const { return m_nextFrame.isPending() || m_sourcePending; }
    std::size_t activeCount() const;
    quint64 framesDelivered() const { return m_frames; }

private:
    void frame();
    void requestNextFrame();

    Scheduler& m_scheduler;
    Duration m_interval;
    std::vector<AnimationTicker*> m_tickers;
    std::vector<std::function<void()>> m_frameCalls;
    std::vector<std::function<void()>> m_endCalls;
    bool m_inFrame = false;
    ScheduledTask m_nextFrame;
    quint64 m_frames = 0;
    FrameSource* m_source = nullptr;
    bool m_sourcePending = false;
};

} // namespace velmora
