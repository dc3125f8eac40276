// Compositing a layer on the painting thread.
//
// Qt's raster engine hands every blend of 96 rows or more to a pool of its own threads,
// in parts, and waits for them. For the small layers the views composite
// on every frame of an animation (a glow, a shadow, a fading group) the hand-over costs
// more than the blend: a wake-up per thread and a wait, on each draw. Drawn through a
// clip in bands of fewer rows, the same pixels blend on the painting thread.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace velmora {

// Device rows per band: under the raster engine's threshold of 96.
inline constexpr int rowBand = 64;
// Under a clip each row can be several spans (a rounded outline's antialiased edges):
// bands of fewer rows keep them under the threshold too.
inline constexpr int clippedRowBand = 24;

// Runs `draw` once per band of `rows` device rows from `top` to `bottom`, each clipped
// to its band (as wide as `onDevice`, and a pixel either side); `back` maps device
// coordinates to the painter's.
template <typename Draw>
void drawBands(QPainter& painter, const QTransform& back, const QRectF& onDevice, int top,
               int bottom, int rows, Draw& draw) {
    for (int y = top; y < bottom; y += rows) {
        const QRectF band(std::floor(onDevice.left()) - 1, y,
                          std::ceil(onDevice.right()) - std::floor(onDevice.left()) + 2,
                          std::min(rows, bottom - y));
        painter.save();
        painter.setClipRect(back.mapRect(band), Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

// Runs `draw` (one drawImage or drawPixmap call filling at most `target`, in the
// painter's coordinates) once per band of `rowBand` device rows (`clippedRowBand` under
// a clip) that `target` covers, each clipped to its band; at once when `target` is short
// or the painter rotates.
template <typename Draw>
void drawInRowBands(QPainter& painter, const QRectF& target, Draw&& draw) {
    const QTransform toDevice = painter.deviceTransform();
    const QRectF onDevice = toDevice.mapRect(target);
    const bool clipped = painter.hasClipping();
    const int rows = clipped ? clippedRowBand : rowBand;
    if (toDevice.type() > QTransform::TxScale || onDevice.height() < (clipped ? rows + 1 : 96) ||
        !toDevice.m22()) {
        draw();
        return;
    }
    const int top = int(std::floor(onDevice.top())), bottom = int(std::ceil(onDevice.bottom()));
    drawBands(painter, toDevice.inverted(), onDevice, top, bottom, rows, draw);
}

// Whether a row of premultiplied pixels is all clear (every byte zero).
inline bool clearRow(const uchar* row, qsizetype bytes) {
    const uchar* const end = row + bytes;
    for (; row + 32 <= end; row += 32) {
        quint64 words[4];
        std::memcpy(words, row, sizeof words);
        if (words[0] | words[1] | words[2] | words[3]) return false;
    }
    for (; row < end; ++row)
        if (*row) return false;
    return true;
}

// The smallest rectangle holding every pixel of `image` (premultiplied) that is not
// clear, grown by `spare` pixels each way within the image; empty when all is clear.
inline QRect inkedRect(const QImage& image, int spare = 0) {
    const qsizetype bytes = qsizetype(image.width()) * 4;
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        if (clearRow(image.constScanLine(y), bytes)) continue;
        top = std::min(top, y), bottom = y;
        int x = 0;
        while (!row[x])
            ++x;
        left = std::min(left, x);
        x = image.width() - 1;
        while (!row[x])
            --x;
        right = std::max(right, x);
    }
    if (bottom < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom))
        .adjusted(-spare, -spare, spare, spare)
        .intersected(image.rect());
}

// Runs `draw` (one drawing of `image` filling `target`, in the painter's coordinates) as
// drawInRowBands does, over the device rows that the image's inked rows cover only: a
// clear pixel blended over leaves what is there, so the clear rows of a group (below a
// short page, around a blurred one) cost nothing. Each run of inked rows reaches two image
// rows further either way, past what a smooth scaling reads of its neighbours.
template <typename Draw>
void drawInkedRowBands(QPainter& painter, const QImage& image, const QRectF& target, Draw&& draw) {
    const QTransform toDevice = painter.deviceTransform();
    const int h = image.height();
    if (toDevice.type() > QTransform::TxScale || !toDevice.m22() || h == 0 ||
        image.format() != QImage::Format_ARGB32_Premultiplied) {
        drawInRowBands(painter, target, draw);
        return;
    }
    const QRectF onDevice = toDevice.mapRect(target);
    const double perRow = onDevice.height() / h;
    const int first = int(std::floor(onDevice.top())), last = int(std::ceil(onDevice.bottom()));
    const qsizetype bytes = qsizetype(image.width()) * 4;
    // Device rows [top, bottom) to draw, in order and apart.
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < h;) {
        if (clearRow(image.constScanLine(y), bytes)) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < h && !clearRow(image.constScanLine(end), bytes))
            ++end;
        const int from = std::max(0, y - 2), to = std::min(h, end + 2);
        const int top = from == 0 ? first : int(std::floor(onDevice.top() + from * perRow));
        const int bottom = to == h ? last : int(std::ceil(onDevice.top() + to * perRow));
        if (!runs.empty() && top <= runs.back().second)
            runs.back().second = std::max(runs.back().second, bottom);
        else
            runs.emplace_back(top, bottom);
        y = end;
    }
    if (runs.size() == 1 && runs.front() == std::pair(first, last)) {
        drawInRowBands(painter, target, draw);
        return;
    }
    const int rows = painter.hasClipping() ? clippedRowBand : rowBand;
    const QTransform back = toDevice.inverted();
    for (const auto& [top, bottom] : runs)
        drawBands(painter, back, onDevice, top, bottom, rows, draw);
}

// Device rows per band of an antialiased fill: its edges make a few spans a row, and the
// raster engine hands 96 spans or more to its threads.
inline constexpr int fillRowBand = 16;
// Each band rasterizes the whole path again (only the blending is clipped), so a tall
// fill is cut into at most this many bands, taller ones.
inline constexpr int mostFillBands = 8;

// Runs `draw` (antialiased fills and strokes inside `bounds`, in the painter's
// coordinates) once per band of `fillRowBand` device rows or more, each clipped to its
// band, when the painter only scales and moves: the same pixels, blended on the painting
// thread.
template <typename Draw>
void fillInRowBands(QPainter& painter, const QRectF& bounds, Draw&& draw) {
    const QTransform toDevice = painter.deviceTransform();
    const QRectF onDevice = toDevice.mapRect(bounds);
    if (toDevice.type() > QTransform::TxScale || onDevice.height() <= fillRowBand ||
        !toDevice.m22()) {
        draw();
        return;
    }
    const int top = int(std::floor(onDevice.top())), bottom = int(std::ceil(onDevice.bottom()));
    const int rows = std::max(fillRowBand, (bottom - top + mostFillBands - 1) / mostFillBands);
    drawBands(painter, toDevice.inverted(), onDevice, top, bottom, rows, draw);
}

// Whether a fill with `brush` covers what it fills with its own colour: an opaque colour
// at full opacity, blended over. The raster engine writes such a fill into the pixels
// itself, on the painting thread, however many spans it has.
inline bool fillsOpaque(const QPainter& painter, const QBrush& brush) {
    const QPainter::CompositionMode mode = painter.compositionMode();
    return brush.style() == Qt::SolidPattern && brush.color().alpha() == 255 &&
           painter.opacity() >= 1 &&
           (mode == QPainter::CompositionMode_SourceOver ||
            mode == QPainter::CompositionMode_Source);
}

// Fills `path` with `brush` as one fillPath would, in bands of rows; an opaque fill at
// once, its path rasterized once instead of once a band.
inline void fillPathInRowBands(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
    if (fillsOpaque(painter, brush)) {
        painter.fillPath(path, brush);
        return;
    }
    fillInRowBands(painter, path.controlPointRect(), [&] { painter.fillPath(path, brush); });
}

} // namespace velmora
