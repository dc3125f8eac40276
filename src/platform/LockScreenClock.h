// The system's own date and large time, hosted above the expanded lock-screen canvas
// where the desktop lets a program show them.
#pragma once

#include <QSizeF>

#include <functional>
#include <memory>

class QWidget;

namespace velmora {

class LockScreenClock {
public:
    virtual ~LockScreenClock() = default;
    // The clock's view: it lets every click through to what lies below it.
    virtual QWidget& view() = 0;
    // Sizes the view to the screen and places the date and time where the locker does.
    virtual void layout(QSizeF screen) = 0;
    // Fades in (0.35 s when animated) and keeps the time current, or fades out.
    virtual void setVisible(bool visible, bool animated) = 0;
};

// Makes a clock; none when the system's clock cannot be hosted.
using LockScreenClockFactory = std::function<std::unique_ptr<LockScreenClock>()>;

} // namespace velmora
