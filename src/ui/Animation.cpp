/*
 * Evaluates an animation by reducing each kind to coefficients: how much of the starting offset
 * and starting velocity is left at a given time. combine() applies them to the components alike,
 * so springs, timed curves and custom curves share one formula. The delay is taken off first, so a
 * kind sees time from its own start.
 */
#include "ui/Animation.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// One coordinate of the cubic; the end points are 0 and 1, so the first term vanishes and the last
// is t cubed.
double bezier(double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}
double bezierSlope(double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

// Fractions of a change: value = to + (from - to)·a + v0·b, and the same for velocity.
void combine(std::size_t n, const double* from, const double* to, const double* v0, double a,
             double b, double da, double db, double* value, double* velocity) {
    for (std::size_t i = 0; i < n; ++i) {
        // The offset is measured from the target, so a = 1 gives the start and a = 0 the target.
        // From 10 to 30 with a = 0.25 and b = 0: 30 - 20 * 0.25 = 25.
        const double x0 = from[i] - to[i];
        value[i] = to[i] + x0 * a + v0[i] * b;
        velocity[i] = x0 * da + v0[i] * db;
    }
}

// A spring has settled when every component is within a thousandth of the motion's
// scale of its target and barely moving.
bool settled(const Spring& spring, std::size_t n, const double* from, const double* to,
             const double* v0, const double* value, const double* velocity) {
    const double w = spring.angularFrequency();
    // Starting at 1 keeps the tolerance from shrinking to nothing on tiny motions; a move from 0
    // to 200 tolerates 0.2. Dividing a velocity by w turns it into a distance comparable with the
    // offsets.
    double scale = 1;
    for (std::size_t i = 0; i < n; ++i)
        scale = std::max({scale, std::abs(from[i] - to[i]), std::abs(v0[i]) / w});
    const double tolerance = 1e-3 * scale;
    for (std::size_t i = 0; i < n; ++i) {
        // Both tests are needed: a spring swinging through its target is close to it but still
        // fast.
        if (std::abs(value[i] - to[i]) > tolerance || std::abs(velocity[i]) > tolerance * w)
            return false;
    }
    return true;
}

} // namespace

double TimingCurve::operator()(double progress) const {
    const double x = std::clamp(progress, 0.0, 1.0);
    // Solve bezier(x1, x2, t) = x: Newton steps, then bisection if they stray.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double err = bezier(x1, x2, t) - x;
        if (std::abs(err) < 1e-7) return bezier(y1, y2, t);
        const double d = bezierSlope(x1, x2, t);
        // A nearly flat slope would throw the next step far away, so bisection takes over.
        if (std::abs(d) < 1e-6) break;
        t -= err / d;
    }
    // Halving relies on x rising with t, which holds while x1 and x2 lie in 0 to 1.
    double lo = 0, hi = 1;
    t = x;
    for (int i = 0; i < 40; ++i) {
        (bezier(x1, x2, t) < x ? lo : hi) = t;
        t = (lo + hi) / 2;
    }
    return bezier(y1, y2, t);
}

double TimingCurve::slope(double progress) const {
    const double h = 1e-4;
    // At either end the clamp makes the difference one-sided, so the division uses the real width
    // b - a, not 2h.
    const double a = std::clamp(progress - h, 0.0, 1.0), b = std::clamp(progress + h, 0.0, 1.0);
    return b > a ? ((*this)(b) - (*this)(a)) / (b - a) : 0;
}

Animation Animation::spring(double response, double dampingFraction) {
    return spring(Spring{response, dampingFraction});
}
Animation Animation::spring(Spring s) {
    return Animation(Kind(s));
}
Animation Animation::springWithDuration(double duration, double bounce) {
    return spring(Spring::withDuration(duration, bounce));
}
Animation Animation::timing(TimingCurve curve, double duration) {
    // A negative duration becomes zero, which evaluate() treats as complete once the delay is
    // over.
    return Animation(Kind(Timed{curve, std::max(0.0, duration)}));
}
Animation Animation::easeIn(double d) {
    return timing(TimingCurve::easeIn(), d);
}
Animation Animation::easeOut(double d) {
    return timing(TimingCurve::easeOut(), d);
}
Animation Animation::easeInOut(double d) {
    return timing(TimingCurve::easeInOut(), d);
}
Animation Animation::linear(double d) {
    return timing(TimingCurve::linear(), d);
}
Animation Animation::custom(std::shared_ptr<const CustomCurve> curve) {
    return Animation(Kind(std::move(curve)));
}

Animation Animation::delay(double seconds) const {
    Animation copy = *this;
    // Replaces an earlier delay instead of adding to it.
    copy.m_delay = std::max(0.0, seconds);
    return copy;
}

bool Animation::evaluate(double elapsed, std::size_t n, const double* from, const double* to,
                         const double* v0, double* value, double* velocity) const {
    const double t = elapsed - m_delay;
    if (t < 0) {
        // While delayed, the value rests at the start and reports zero velocity, even if v0 is not
        // zero.
        combine(n, from, to, v0, 1, 0, 0, 0, value, velocity);
        return false;
    }
    if (const auto* s = std::get_if<Spring>(&m_kind)) {
        const Spring::Response r = s->at(t);
        combine(n, from, to, v0, r.a, r.b, r.da, r.db, value, velocity);
        return settled(*s, n, from, to, v0, value, velocity);
    }
    if (const auto* timed = std::get_if<Timed>(&m_kind)) {
        const double d = timed->duration;
        const double p = d > 0 ? std::min(1.0, t / d) : 1;
        // Dividing by the duration turns slope per progress into slope per second. Linear from 0
        // to 100 over 0.5 s gives 2, and combine() yields -100 * -2 = 200 per second.
        const double slope = d > 0 && p < 1 ? timed->curve.slope(p) / d : 0;
        combine(n, from, to, v0, 1 - timed->curve(p), 0, -slope, 0, value, velocity);
        return p >= 1;
    }
    const auto& curve = std::get<std::shared_ptr<const CustomCurve>>(m_kind);
    // A null curve counts as finished, so the value lands on the target at once.
    const std::optional<double> f = curve ? curve->fraction(t) : std::nullopt;
    combine(n, from, to, v0, f ? 1 - *f : 0, 0, 0, 0, value, velocity);
    return !f;
}

} // namespace velmora
