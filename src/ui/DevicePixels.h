// Drawing in a device's own pixels.
#pragma once

#include <QPainter>
#include <QTransform>

namespace velmora {

// Sets the painter's world transform so that what it draws at (x, y) lands on pixel
// (x, y) of what it paints into: the window's backing store for a widget, which the
// painter reaches through the widget's offset in its window, its window and viewport and
// the screen's density, none of which the world transform holds (they only move and
// scale, so the transform is a plain inverse).
inline void drawInDevicePixels(QPainter& painter) {
    painter.setWorldTransform(QTransform());
    painter.setWorldTransform(painter.deviceTransform().inverted());
}

} // namespace velmora
