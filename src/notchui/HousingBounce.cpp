/*
 * Computes a damped spring's progress from 0 towards 1, mirrors overshoot back under 1, and shares
 * one such curve among the closings.
 */
#include "notchui/HousingBounce.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace velmora {

std::optional<double> HousingBounce::fraction(double t) const {
    const double omega = 2 * std::numbers::pi / response;
    const double envelope = std::exp(-dampingFraction * omega * t);
    // With 0.54 and 0.72 this is reached after about 0.91 seconds.
    if (envelope <= 0.0005) return std::nullopt;
    const double omegaD = omega * std::sqrt(1 - dampingFraction * dampingFraction);
    double p = 1 - envelope * (std::cos(omegaD * t) +
                               (dampingFraction * omega / omegaD) * std::sin(omegaD * t));
    // A value of 1.03 becomes 0.97.
    if (p > 1) p = 2 - p;
    return p;
}

Animation HousingBounce::closing() {
    // One curve object serves every closing; animations compare it by identity.
    static const auto curve = std::make_shared<const HousingBounce>(0.54, 0.72);
    return Animation::custom(curve);
}

} // namespace velmora
