/*
 * Rebuilds a colour from its animated vector, dividing the premultiplied channels by the clamped
 * alpha.
 */
#include "ui/Animatable.h"

#include <algorithm>

namespace velmora {

QColor Animatable<QColor>::read(const double* in, const QColor&) {
    const double a = std::clamp(in[3], 0.0, 1.0);
    // Fully clear has no colour to recover, and dividing by it would fail.
    if (a <= 0) return QColor::fromRgbF(0, 0, 0, 0);
    auto channel = [a](double v) { return float(std::clamp(v / a, 0.0, 1.0)); };
    return QColor::fromRgbF(channel(in[0]), channel(in[1]), channel(in[2]), float(a));
}

} // namespace velmora
