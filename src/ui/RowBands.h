// Compositing a layer on the painting thread.
//
// Qt's raster engine hands every blend of 96 rows or more to a pool of its own threads,
// in parts, and waits for them. For the small layers the views composite
// on every frame of an animation (a glow, a shadow, a fading group) the hand-over costs
// more than the blend: a wake-up per thread and a wait, on each draw. Drawn through a
// clip in bands of fewer rows, the same pixels blend on the painting thread.
#pragma once

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

// Device rows per band: under the raster engine's threshold of 96.
inline constexpr int rowBand = 64;

// Runs `draw` (one drawImage or drawPixmap call filling at most `target`, in the
// painter's coordinates) once per band of `rowBand` device rows that `target` covers,
// each clipped to its band; at once when `target` is short or the painter rotates.
template <typename Draw>
void drawInRowBands(QPainter& painter, const QRectF& target, Draw&& draw) {
    const QTransform toDevice = painter.deviceTransform();
    const QRectF onDevice = toDevice.mapRect(target);
    if (toDevice.type() > QTransform::TxScale || onDevice.height() < 96 || !toDevice.m22()) {
        draw();
        return;
    }
    const QTransform back = toDevice.inverted();
    const int top = int(std::floor(onDevice.top())), bottom = int(std::ceil(onDevice.bottom()));
    for (int y = top; y < bottom; y += rowBand) {
        // Whole device rows, as wide as the target (and a pixel either side).
        const QRectF band(std::floor(onDevice.left()) - 1, y,
                          std::ceil(onDevice.right()) - std::floor(onDevice.left()) + 2,
                          std::min(rowBand, bottom - y));
        painter.save();
        painter.setClipRect(back.mapRect(band), Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

} // namespace velmora
