// A value that moves to each new target with the animation it was given.
//
// The presented value is observable: a view that reads it while painting repaints on
// every frame that moves it and on nothing else. Retargeting in flight starts from the
// presented value and, for springs, keeps the velocity, so the motion stays smooth.
#pragma once

#include "core/Observable.h"
#include "ui/Animatable.h"
#include "ui/Animation.h"
#include "ui/AnimationClock.h"

#include <functional>
#include <optional>

namespace velmora {

template <class T>
class AnimatedValue final : private AnimationTicker {
public:
    using Vector = AnimatableVector<T>;

    explicit AnimatedValue(T initial = T{}, AnimationClock& clock = AnimationClock::shared())
        : m_clock(clock)
        , m_target(initial)
        , m_presented(std::move(initial)) {}
    ~AnimatedValue() override { m_clock.stop(this); }
    AnimatedValue(const AnimatedValue&) = delete;
    AnimatedValue& operator=(const AnimatedValue&) = delete;

    // The value on screen now (an observable read).
    const T& value() const { return m_presented.get(); }
    // The value it is heading for.
    const T& target() const { return m_target; }
    bool isAnimating() const { return m_motion.has_value(); }
    // Called after every change of the presented value, for items that apply it as their
    // geometry (transform, opacity) instead of reading it while they paint.
    std::function<void()> onPresent;

    // Per component, in units per second.
    Vector velocity() const { return m_motion ? sample(m_clock.now()).velocity : Vector{}; }

    // Heads for `target`: at once without an animation, else with it. `completion` runs
    // once the change is logically complete, or when a later change supersedes it.
    void set(T target, std::optional<Animation> animation = std::nullopt,
             std::function<void()> completion = {}) {
        if (m_motion && animation && target == m_target) {
            // Already heading there: the running motion goes on and reports for both.
            if (completion)
                m_completion = [first = std::move(m_completion), second = std::move(completion)] {
                    if (first) first();
                    second();
                };
            return;
        }
        const Sample current =
            m_motion ? sample(m_clock.now()) : Sample{toVector(m_presented.peek()), {}, false};
        const Vector& now = current.value;
        finish();
        m_target = std::move(target);
        if (!animation || now == toVector(m_target)) {
            present(m_target);
            if (completion) completion();
            return;
        }
        m_motion = Motion{*animation, m_clock.now(), now, toVector(m_target), current.velocity};
        m_completion = std::move(completion);
        m_clock.start(this);
    }

private:
    struct Motion {
        Animation animation;
        Instant start;
        Vector from, to, v0;
    };
    struct Sample {
        Vector value{}, velocity{};
        bool complete = false;
    };

    Sample sample(Instant now) const {
        Sample s;
        const Motion& m = *m_motion;
        s.complete =
            m.animation.evaluate(toSeconds(now - m.start), m.from.size(), m.from.data(),
                                 m.to.data(), m.v0.data(), s.value.data(), s.velocity.data());
        return s;
    }

    void present(T value) {
        if (m_presented.set(std::move(value)) && onPresent) onPresent();
    }

    // Ends the running motion where it stands and reports it done.
    void finish() {
        m_motion.reset();
        m_clock.stop(this);
        if (auto done = std::exchange(m_completion, nullptr)) done();
    }

    bool tick(Instant now) override {
        if (!m_motion) return false;
        const Sample s = sample(now);
        if (!s.complete) {
            present(fromVector(s.value, m_target));
            return true;
        }
        // The motion ends before anyone hears of its last value, so that a change made in
        // answer to it (from onPresent or the completion) starts afresh and is kept.
        m_motion.reset();
        auto done = std::exchange(m_completion, nullptr);
        present(m_target);
        if (done) done();
        return m_motion.has_value();
    }

    AnimationClock& m_clock;
    T m_target;
    Observable<T> m_presented;
    std::optional<Motion> m_motion;
    std::function<void()> m_completion;
};

} // namespace velmora
