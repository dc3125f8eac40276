// The desktop's named colours as the dark notch draws them (opaque sRGB).
#pragma once

#include <QColor>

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
// White (or any colour) at an opacity.
inline QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace velmora::SystemColors
