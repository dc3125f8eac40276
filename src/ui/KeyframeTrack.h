// A value moved through keyframes one after another, each taking its own duration:
// straight (linear), along a smooth cubic through the neighbouring keyframes, or on a
// spring that carries its velocity into the next keyframe. A hold is a linear keyframe
// to the value already reached. A track may repeat; a KeyframePlayer plays one on the
// animation clock.
#pragma once

#include "core/Observable.h"
#include "ui/Animatable.h"
#include "ui/AnimationClock.h"
#include "ui/Spring.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora {

template <class T>
class KeyframeTrack {
public:
    using Vector = AnimatableVector<T>;
    enum class Kind { Linear, Cubic, Spring };

    explicit KeyframeTrack(T initial)
        : m_initial(std::move(initial)) {}

    KeyframeTrack& linear(T to, double duration) { return add(Kind::Linear, to, duration); }
    KeyframeTrack& cubic(T to, double duration) { return add(Kind::Cubic, to, duration); }
    KeyframeTrack& spring(T to, double duration, Spring spring = {}) {
        add(Kind::Spring, to, duration);
        m_frames.back().spring = spring;
        return *this;
    }
    KeyframeTrack& hold(double duration) {
        return linear(m_frames.empty() ? m_initial : m_frames.back().target, duration);
    }
    // Loops from the start after the last keyframe (the track should end where it began).
    KeyframeTrack& repeating(bool on = true) {
        m_repeats = on;
        return *this;
    }

    double duration() const {
        double total = 0;
        for (const Frame& f : m_frames)
            total += f.duration;
        return total;
    }
    bool repeats() const { return m_repeats; }

    // The value `time` seconds into the track; complete once a non-repeating track has
    // run all its keyframes (and a final spring has settled).
    T value(double time) const { return fromVector(evaluate(time).value, base()); }
    bool isComplete(double time) const { return evaluate(time).complete; }
    // Both at once, for a player on each frame.
    struct Sample {
        T value;
        bool complete;
    };
    Sample sample(double time) const {
        const State s = evaluate(time);
        return {fromVector(s.value, base()), s.complete};
    }

private:
    struct Frame {
        Kind kind;
        Vector to;
        double duration;
        Spring spring{};
        T target;
    };
    struct State {
        Vector value{}, velocity{};
        bool complete = false;
    };

    KeyframeTrack& add(Kind kind, const T& to, double duration) {
        m_frames.push_back({kind, toVector(to), std::max(0.0, duration), {}, to});
        return *this;
    }
    const T& base() const { return m_frames.empty() ? m_initial : m_frames.back().target; }

    // Knot j is the value the track aims at after keyframe j (knot 0 the initial value).
    Vector knot(int j) const {
        return j <= 0 ? toVector(m_initial)
                      : m_frames[std::min<std::size_t>(j, m_frames.size()) - 1].to;
    }
    double knotTime(int j) const {
        double t = 0;
        for (int i = 0; i < j && i < int(m_frames.size()); ++i)
            t += m_frames[i].duration;
        return t;
    }
    // The slope at knot j from its neighbours: flat at the ends of a track that stops,
    // wrapping round at the ends of a loop.
    Vector tangent(int j) const {
        const int n = int(m_frames.size());
        Vector m{};
        const bool end = j <= 0 || j >= n;
        if (end && !m_repeats) return m;
        const Vector a = knot(end ? n - 1 : j - 1), b = knot(end ? 1 : j + 1);
        const double span = end ? m_frames.back().duration + m_frames.front().duration
                                : knotTime(j + 1) - knotTime(j - 1);
        for (std::size_t i = 0; i < m.size(); ++i)
            m[i] = span > 0 ? (b[i] - a[i]) / span : 0;
        return m;
    }

    State evaluate(double time) const {
        State s{toVector(m_initial), {}, false};
        const double total = duration();
        if (m_frames.empty() || total <= 0) {
            s.value = m_frames.empty() ? s.value : m_frames.back().to;
            s.complete = true;
            return s;
        }
        if (m_repeats) time = std::fmod(std::max(0.0, time), total);
        double start = 0;
        for (std::size_t j = 0; j < m_frames.size(); ++j) {
            const Frame& f = m_frames[j];
            const bool last = j + 1 == m_frames.size();
            const double local = time - start;
            if (local < f.duration || last) {
                s = step(f, int(j) + 1, s, std::max(0.0, local));
                s.complete = !m_repeats && local >= f.duration - 1e-9 &&
                             (f.kind != Kind::Spring || settled(f, s));
                return s;
            }
            // A keyframe passed ends at its target unless it is a spring, and the velocity
            // it leaves only a spring after it reads.
            if (f.kind == Kind::Spring || m_frames[j + 1].kind == Kind::Spring) {
                s = step(f, int(j) + 1, s, f.duration);
            } else {
                s.value = f.to;
            }
            start += f.duration;
        }
        return s;
    }

    State step(const Frame& f, int j, const State& from, double t) const {
        State s;
        const double d = f.duration;
        if (f.kind == Kind::Spring) {
            const Spring::Response r = f.spring.at(t);
            for (std::size_t i = 0; i < s.value.size(); ++i) {
                const double x0 = from.value[i] - f.to[i];
                s.value[i] = f.to[i] + x0 * r.a + from.velocity[i] * r.b;
                s.velocity[i] = x0 * r.da + from.velocity[i] * r.db;
            }
            return s;
        }
        if (t >= d || d <= 0) {
            s.value = f.to;
            if (f.kind == Kind::Linear && d > 0)
                for (std::size_t i = 0; i < s.value.size(); ++i)
                    s.velocity[i] = (f.to[i] - from.value[i]) / d;
            else if (f.kind == Kind::Cubic)
                s.velocity = tangent(j);
            return s;
        }
        const double u = t / d;
        if (f.kind == Kind::Linear) {
            for (std::size_t i = 0; i < s.value.size(); ++i) {
                s.value[i] = from.value[i] + (f.to[i] - from.value[i]) * u;
                s.velocity[i] = (f.to[i] - from.value[i]) / d;
            }
            return s;
        }
        // Cubic Hermite between the two knots with neighbour tangents.
        const Vector m0 = tangent(j - 1), m1 = tangent(j);
        const double u2 = u * u, u3 = u2 * u;
        const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2,
                     h11 = u3 - u2;
        const double d00 = 6 * u2 - 6 * u, d10 = 3 * u2 - 4 * u + 1, d01 = -6 * u2 + 6 * u,
                     d11 = 3 * u2 - 2 * u;
        for (std::size_t i = 0; i < s.value.size(); ++i) {
            const double p0 = from.value[i], p1 = f.to[i];
            s.value[i] = h00 * p0 + h10 * d * m0[i] + h01 * p1 + h11 * d * m1[i];
            s.velocity[i] = (d00 * p0 + d10 * d * m0[i] + d01 * p1 + d11 * d * m1[i]) / d;
        }
        return s;
    }

    static bool settled(const Frame& f, const State& s) {
        const double w = f.spring.angularFrequency();
        for (std::size_t i = 0; i < s.value.size(); ++i) {
            if (std::abs(s.value[i] - f.to[i]) > 1e-3 || std::abs(s.velocity[i]) > 1e-3 * w)
                return false;
        }
        return true;
    }

    T m_initial;
    std::vector<Frame> m_frames;
    bool m_repeats = false;
};

// Plays a keyframe track on the animation clock; the value is observable.
template <class T>
class KeyframePlayer final : private AnimationTicker {
public:
    explicit KeyframePlayer(T initial = T{}, AnimationClock& clock = AnimationClock::shared())
        : m_clock(clock)
        , m_value(std::move(initial)) {}
    ~KeyframePlayer() override { m_clock.stop(this); }
    KeyframePlayer(const KeyframePlayer&) = delete;
    KeyframePlayer& operator=(const KeyframePlayer&) = delete;

    const T& value() const { return m_value.get(); }
    bool isPlaying() const { return m_track.has_value(); }

    // Starts `track` from its beginning, or `offset` seconds into it.
    void play(KeyframeTrack<T> track, double offset = 0) {
        m_track = std::move(track);
        m_start = m_clock.now() - seconds(offset);
        m_value.set(m_track->value(offset));
        m_clock.start(this);
    }
    // Stops where it stands.
    void stop() {
        m_track.reset();
        m_clock.stop(this);
    }

private:
    bool tick(Instant now) override {
        if (!m_track) return false;
        const auto [value, complete] = m_track->sample(toSeconds(now - m_start));
        m_value.set(value);
        if (!complete) return true;
        m_track.reset();
        return false;
    }

    AnimationClock& m_clock;
    Observable<T> m_value;
    std::optional<KeyframeTrack<T>> m_track;
    Instant m_start{};
};

} // namespace velmora
