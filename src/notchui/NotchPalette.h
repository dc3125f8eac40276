// The colours the notch's light and controls use. The system colours are ours; the
// colours of silent mode, theater mode, the timer, the Claude Code done mark and the
// Focus modes belong to the views that own them and are read through here, so there is
// one place to point at those types.
#pragma once

#include <QColor>
#include <QString>

namespace velmora {

struct NotchPalette {
    NotchPalette() = delete;

    // The desktop's accent hues as the design names them (dark appearance).
    static QColor systemOrange() { return QColor::fromRgbF(1.0f, 0.624f, 0.039f); }
    static QColor systemGreen() { return QColor::fromRgbF(0.188f, 0.82f, 0.345f); }
    static QColor systemRed() { return QColor::fromRgbF(1.0f, 0.271f, 0.227f); }

    // Owned by other views (see NotchPalette.cpp).
    static QColor silentRed();
    static QColor theater();
    static QColor timerDeep();
    static QColor claudeCheck();
    static QColor focusColor(const QString& mode);
};

} // namespace velmora
