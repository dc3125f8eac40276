// The one place that picks the item each notch panel shows.
#pragma once

#include <QGraphicsObject>

#include <memory>

class QWindow;

namespace velmora {

class NotchViewModel;

// The root item of a notch panel's scene, placed at the panel's top-left corner and
// filling it. `window` is the panel's window, for views that pace their frames on it
// (QWindow::requestUpdate).
//
// The notch's root view plugs in here. Until then the panel shows the model's hit shape,
// which draws nothing: the panel takes input and masks itself to it all the same.
std::unique_ptr<QGraphicsObject> makeNotchRootItem(NotchViewModel& model, QWindow* window);

} // namespace velmora
