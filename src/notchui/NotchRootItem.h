// The one place that picks the item each notch panel shows.
#pragma once

#include <QGraphicsObject>

#include <memory>

class QWindow;

namespace velmora {

class NotchEnvironment;
class NotchViewModel;

// The root item of a notch panel's scene, placed at the panel's top-left corner and
// filling it: the notch's root view (`NotchView`) hung at the middle of the panel's top
// edge. Its shape is the notch's outline as drawn and the side bubbles' capsules, which
// mask the panel when no compositor blends its transparent parts away.
//
// Frame pacing: the shared animation clock takes its frames from one panel's window, the
// first panel still open (in the order they were made); when that panel goes, the next
// one takes over, and with none left the clock runs on its own interval again.
std::unique_ptr<QGraphicsObject>
makeNotchRootItem(NotchViewModel& model, const NotchEnvironment& environment, QWindow* window);

} // namespace velmora
