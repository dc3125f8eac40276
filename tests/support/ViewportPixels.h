// What a window shows where a view is, as its backing store holds it now, whichever way
// the pixels got there (a repaint, or a frame drawn straight onto the window).
#pragma once

#include <QBackingStore>
#include <QGraphicsView>
#include <QImage>
#include <QWidget>

namespace velmora::test {

inline QImage viewportPixels(const QGraphicsView& view) {
    QWidget* window = view.window();
    const auto* image = static_cast<const QImage*>(window->backingStore()->paintDevice());
    const int ratio = int(image->devicePixelRatio());
    const QPoint at = view.viewport()->mapTo(window, QPoint());
    return image->copy(QRect(at * ratio, view.viewport()->size() * ratio));
}

} // namespace velmora::test
