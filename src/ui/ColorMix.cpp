/*
 * Blends two colours in Oklab: gamma-encoded channels are made linear, mapped to Oklab,
 * interpolated in a straight line and mapped back. Alpha is mixed separately and does not weight
 * the colour.
 */
#include "ui/ColorMix.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

double toLinear(double c) {
    // The sRGB curve is a straight line near black and a power above it; 0.5 becomes about 0.214.
    // toGamma() is the inverse.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double toGamma(double c) {
    // Oklab mixes can land outside the sRGB range, so channels are cut to its limits.
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

} // namespace

Oklab toOklab(const QColor& color) {
    // Colours held in another model, such as HSV, are converted before their channels are read.
    const QColor rgb = color.toRgb();
    const double r = toLinear(rgb.redF()), g = toLinear(rgb.greenF()), b = toLinear(rgb.blueF());
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

QColor fromOklab(const Oklab& lab, double alpha) {
    // Cubing undoes the cube root in toOklab() and keeps the sign of negative values.
    const double l = std::pow(lab.L + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3);
    const double m = std::pow(lab.L - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3);
    const double s = std::pow(lab.L - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3);
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    return QColor::fromRgbF(float(toGamma(r)), float(toGamma(g)), float(toGamma(b)),
                            float(std::clamp(alpha, 0.0, 1.0)));
}

QColor mixOklab(const QColor& from, const QColor& to, double fraction) {
    // Fractions beyond the ends give the end colours, so an overshoot does not extrapolate.
    const double t = std::clamp(fraction, 0.0, 1.0);
    const Oklab a = toOklab(from), b = toOklab(to);
    const Oklab mixed{a.L + (b.L - a.L) * t, a.a + (b.a - a.a) * t, a.b + (b.b - a.b) * t};
    return fromOklab(mixed, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

} // namespace velmora
