// A damped spring of unit mass, given the way the design gives it: by response (the
// period of the undamped oscillation) and damping fraction (the share of critical
// damping), or by a perceptual duration and a bounce.
#pragma once

namespace velmora {

struct Spring {
    double response = 0.55;
    double dampingFraction = 0.825;

    // bounce 0 is critically damped; positive bounces, negative is overdamped.
    static Spring withDuration(double duration, double bounce = 0);

    double angularFrequency() const; // 2π / response
    double stiffness() const;        // (2π / response)²
    double damping() const;          // 4π · dampingFraction / response

    // The free motion from displacement x0 and velocity v0 is linear in both:
    // x(t) = x0·a + v0·b and x'(t) = x0·da + v0·db.
    struct Response {
        double a = 1, b = 0, da = 0, db = 1;
    };
    Response at(double t) const;

    bool operator==(const Spring&) const = default;
};

} // namespace velmora
