#include "notch/NotchPanelFrame.h"

#include "notch/NotchViewModel.h"

namespace velmora::NotchPanelFrame {

double height(const NotchGeometry& geometry) {
    // The tallest page, the page dots and their gap, the notch itself and room below.
    return NotchViewModel::tallestOpenContent + 44 + 6 + geometry.notchSize.height + 40;
}

Rect frame(const NotchGeometry& geometry) {
    const double h = height(geometry);
    return Rect(geometry.screenFrame.midX() - width / 2, geometry.screenFrame.maxY() - h, width, h);
}

QRectF toPanel(const Rect& global, const NotchGeometry& geometry) {
    const Rect panel = frame(geometry);
    return QRectF(global.minX() - panel.minX(), panel.maxY() - global.maxY(), global.width(),
                  global.height());
}

} // namespace velmora::NotchPanelFrame
