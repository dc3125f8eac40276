// The timer's two orange tones and the gradient between them.
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace velmora {

struct TimerColor {
    TimerColor() = delete;
    static QColor light() { return QColor::fromRgbF(1, 0.68f, 0.3f); }
    static QColor deep() { return QColor::fromRgbF(1, 0.45f, 0.12f); }
    // From `light` at the top edge of `rect` to `deep` at its bottom edge.
    static QLinearGradient gradient(const QRectF& rect) {
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0, light());
        g.setColorAt(1, deep());
        return g;
    }
    static QColor withOpacity(QColor color, double opacity) {
        color.setAlphaF(float(color.alphaF() * opacity));
        return color;
    }
};

} // namespace velmora
