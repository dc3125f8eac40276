// The desktop's named colours as the dark notch draws them (opaque sRGB).
#pragma once

#include <QColor>

#include <algorithm>

namespace velmora::SystemColors {

inline QColor orange() {
    return QColor::fromRgbF(1.0f, 0.624f, 0.039f);
}
inline QColor green() {
    return QColor::fromRgbF(0.188f, 0.82f, 0.345f);
}
inline QColor red() {
    return QColor::fromRgbF(1.0f, 0.271f, 0.227f);
}
// White at an opacity (kept within 0 to 1).
inline QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(std::clamp(opacity, 0.0, 1.0)));
}
// White (or any colour) at an opacity.
inline QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace velmora::SystemColors
