#include "notchui/NotchPalette.h"

namespace velmora {

// ---------------------------------------------------------------------------------------
// Colours owned by other views. When their types land, each of these returns theirs:
//   silentRed()     -> SilentColor::red()            (closed-notch activity views)
//   theater()       -> TheaterStyle::color()         (closed-notch activity views)
//   timerDeep()     -> TimerColor::deep()            (timer views)
//   claudeCheck()   -> AgentDoneMark::claudeCheck()  (agent views)
//   focusColor(m)   -> FocusStyle(m).color           (closed-notch activity views)
// Until then they hold the values those types are given.
// ---------------------------------------------------------------------------------------

QColor NotchPalette::silentRed() {
    return QColor::fromRgbF(1.0f, 0.27f, 0.23f);
}

QColor NotchPalette::theater() {
    return systemOrange();
}

QColor NotchPalette::timerDeep() {
    return QColor::fromRgbF(1.0f, 0.45f, 0.12f);
}

QColor NotchPalette::claudeCheck() {
    return QColor::fromRgbF(0.93f, 0.6f, 0.46f);
}

QColor NotchPalette::focusColor(const QString&) {
    // The generic "Focus" style's colour, until the Focus styles are wired in.
    return QColor::fromRgbF(0.55f, 0.50f, 1.00f);
}

} // namespace velmora
