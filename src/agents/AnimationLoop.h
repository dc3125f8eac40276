// A motion that repeats forever on the animation clock (a spinner's blink, a shimmer's
// sweep): it tells its owner the seconds since it started on every frame while it runs.
#pragma once

#include "ui/AnimationClock.h"

#include <functional>
#include <optional>

namespace velmora {

class AnimationLoop final : private AnimationTicker {
public:
    explicit AnimationLoop(AnimationClock& clock)
        : m_clock(clock) {}
    ~AnimationLoop() override { m_clock.stop(this); }
    AnimationLoop(const AnimationLoop&) = delete;
    AnimationLoop& operator=(const AnimationLoop&) = delete;

    // Called with the seconds since start() on every frame.
    std::function<void(double)> onFrame;

    // (Re)starts from zero.
    void start() {
        m_start = m_clock.now();
        m_clock.start(this);
    }
    void stop() {
        m_start.reset();
        m_clock.stop(this);
    }
    bool isRunning() const { return m_start.has_value(); }
    // Seconds since the start; 0 when stopped.
    double elapsed() const { return m_start ? toSeconds(m_clock.now() - *m_start) : 0; }

private:
    bool tick(Instant) override {
        if (!m_start) return false;
        if (onFrame) onFrame(elapsed());
        return true;
    }

    AnimationClock& m_clock;
    std::optional<Instant> m_start;
};

} // namespace velmora
