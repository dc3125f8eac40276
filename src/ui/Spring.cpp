/*
 * Turns a spring's response and damping fraction into the constants and closed-form motion of a
 * unit mass, so the state at one time is computed directly, without stepping through earlier ones.
 */
#include "ui/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

Spring Spring::withDuration(double duration, double bounce) {
    // A bounce of 0.25 gives a fraction of 0.75, and -0.5 gives 1 / 0.5 = 2.
    const double fraction = bounce >= 0 ? 1 - bounce : 1 / (1 + bounce);
    return {duration, fraction};
}

double Spring::angularFrequency() const {
    return 2 * std::numbers::pi / std::max(response, 1e-6);
}
double Spring::stiffness() const {
    return std::pow(angularFrequency(), 2);
}
double Spring::damping() const {
    return 2 * dampingFraction * angularFrequency();
}

Spring::Response Spring::at(double t) const {
    const double w = angularFrequency();
    const double z = std::max(0.0, dampingFraction);
    if (t <= 0) return {};
    // The other two forms divide by a root that vanishes at critical damping, so fractions this
    // close to 1 take the limiting form.
    if (std::abs(z - 1) < 1e-9) {
        const double e = std::exp(-w * t);
        return {e * (1 + w * t), e * t, -e * w * w * t, e * (1 - w * t)};
    }
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        const double e = std::exp(-z * w * t);
        const double c = std::cos(wd * t), s = std::sin(wd * t);
        // x = e(x0·c + (v0 + z·w·x0)/wd · s)
        const double a = e * (c + z * w / wd * s);
        const double b = e * s / wd;
        const double da = -e * (w * w / wd) * s;
        const double db = e * (c - z * w / wd * s);
        return {a, b, da, db};
    }
    const double root = w * std::sqrt(z * z - 1);
    // Both roots are negative; r1 lies nearer zero, so its term decays last.
    const double r1 = -z * w + root, r2 = -z * w - root;
    const double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
    const double d = r2 - r1;
    return {(r2 * e1 - r1 * e2) / d, (e2 - e1) / d, r1 * r2 * (e1 - e2) / d,
            (r2 * e2 - r1 * e1) / d};
}

} // namespace velmora
