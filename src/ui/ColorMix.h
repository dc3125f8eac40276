// Mixing two colours in the OKLab perceptual space, so that a mix of white and a
// saturated colour keeps its hue instead of going grey as an sRGB mix does.
#pragma once

#include <QColor>

namespace velmora {

struct Oklab {
    double L = 0, a = 0, b = 0;
};

Oklab toOklab(const QColor& color);
QColor fromOklab(const Oklab& lab, double alpha = 1);

// `from` moved `fraction` (0 to 1) of the way toward `to`; alpha mixes linearly.
QColor mixOklab(const QColor& from, const QColor& to, double fraction);

} // namespace velmora
