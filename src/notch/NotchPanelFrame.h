// Where a notch's panel hangs: 820 points wide, centred on its display, its top edge on
// the display's top edge, tall enough for the tallest open page.
#pragma once

#include "notch/NotchGeometry.h"

#include <QRectF>

namespace velmora::NotchPanelFrame {

inline constexpr double width = 820;

double height(const NotchGeometry& geometry);
// The panel's frame in global points (bottom-left origin).
Rect frame(const NotchGeometry& geometry);
// A global rectangle in the panel's own coordinates (top-left origin, y down).
QRectF toPanel(const Rect& global, const NotchGeometry& geometry);

} // namespace velmora::NotchPanelFrame
