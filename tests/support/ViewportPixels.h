// What a window shows where a view is, as its backing store holds it now, whichever way
// the pixels got there (a repaint, or a frame drawn straight onto the window). At a
// fractional scale, every device pixel the view's area touches.
#pragma once

#include <QBackingStore>
#include <QGraphicsView>
#include <QImage>
#include <QWidget>

namespace velmora::test {

inline QImage viewportPixels(const QGraphicsView& view) {
    QWidget* window = view.window();
    const auto* image = static_cast<const QImage*>(window->backingStore()->paintDevice());
    const qreal ratio = image->devicePixelRatio();
    const QPointF at = view.viewport()->mapTo(window, QPoint());
    const QRect device =
        QRectF(at * ratio, QSizeF(view.viewport()->size()) * ratio).toAlignedRect() &
        image->rect();
    return image->copy(device);
}

} // namespace velmora::test
