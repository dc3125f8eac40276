// The curve with which the notch closes back into the camera housing: a damped spring
// whose overshoot is folded back below the target, so the outline never passes its end.
#pragma once

#include "ui/Animation.h"

namespace velmora {

class HousingBounce final : public CustomCurve {
public:
    HousingBounce(double response, double dampingFraction)
        : response(response)
        , dampingFraction(dampingFraction) {}

    // The fraction done `elapsed` seconds in; nothing once the envelope has died out.
    std::optional<double> fraction(double elapsed) const override;

    // The closing of a notch that is not drawn as the island.
    static Animation closing();

    double response;
    double dampingFraction; // below 1
    bool operator==(const HousingBounce&) const = default;
};

} // namespace velmora
