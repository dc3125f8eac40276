#include "ui/RoundBars.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

// Positions in 256ths of a device pixel, four times as fine as the raster engine places a
// path's points: a piece drawn at the step nearest to a bar's edge differs from the bar
// drawn where it is by a level or two of coverage at most. The step is kept among those
// that the engine rounds to the same 64th as the edge itself, so that straight edges come
// out the same.
constexpr int step = 256;
long long units(double v) {
    const long long engine = (long long)std::floor(v * 64 + 0.5);
    return std::clamp(std::llround(v * step), 4 * engine - 2, 4 * engine + 1);
}
long long floorDiv(long long a, long long b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The kept pieces stay few for a few bars (at most a step's worth of places within a pixel
// for each of the two ends, for each place of the bars' left edges within a pixel): past
// this many they start over.
constexpr std::size_t mostPieces = 1024;

} // namespace

const RoundBarPainter::Piece& RoundBarPainter::piece(Kind kind, int xPhase, int yPhase, int width,
                                                     int columns, int rows) {
    // The left edge's place under 256 (8 bits), an end's and the width under 65536 (16).
    const std::uint64_t key = std::uint64_t(kind) | std::uint64_t(xPhase) << 2 |
                              std::uint64_t(yPhase) << 10 | std::uint64_t(width) << 26;
    if (const auto found = m_pieces.find(key); found != m_pieces.end()) return found->second;
    if (m_pieces.size() >= mostPieces) m_pieces.clear();

    QImage image(columns, rows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // Drawn at the bars' own scale: the raster engine cuts curves finer on a denser
        // device, so a piece drawn in device pixels would come out a little thinner.
        image.setDevicePixelRatio(m_scale);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(m_color));
        // In device pixels here, drawn in points.
        const double x = xPhase / double(step), w = width / double(step), r = w / 2;
        // A bar long enough that its other end lies well outside the piece.
        const double length = rows + 2 * r + 4;
        QRectF bar;
        switch (kind) {
        case Kind::top:
            bar = QRectF(x, yPhase / double(step), w, length);
            break;
        case Kind::bottom:
            bar = QRectF(x, yPhase / double(step) - length, w, length);
            break;
        case Kind::middle:
            bar = QRectF(x, -(r + 2), w, 2 * r + 5); // both ends off the one row
            break;
        }
        const QTransform toPoints = QTransform::fromScale(1 / m_scale, 1 / m_scale);
        p.drawRoundedRect(toPoints.mapRect(bar), r / m_scale, r / m_scale);
    }
    Piece made;
    made.width = columns;
    made.rows = rows;
    made.pixels.resize(std::size_t(columns) * std::size_t(rows));
    for (int y = 0; y < rows; ++y)
        std::memcpy(made.pixels.data() + std::size_t(y) * std::size_t(columns),
                    image.constScanLine(y), std::size_t(columns) * sizeof(quint32));
    return m_pieces.emplace(key, std::move(made)).first->second;
}

void RoundBarPainter::draw(QPainter& painter, const std::vector<QRectF>& bars,
                           const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    m_fromPieces = 0;
    const auto direct = [&](const QRectF& bar) {
        const double r = std::min(bar.width(), bar.height()) / 2;
        painter.drawRoundedRect(bar, r, r);
    };
    const QTransform toDevice = painter.deviceTransform();
    const QPaintEngine* engine = painter.paintEngine();
    const bool piecesFit =
        engine && engine->type() == QPaintEngine::Raster &&
        painter.testRenderHint(QPainter::Antialiasing) && painter.opacity() >= 1 &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
        toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0 &&
        toDevice.m11() == toDevice.m22() && painter.device();
    if (!piecesFit) {
        for (const QRectF& bar : bars)
            direct(bar);
        return;
    }
    if (color.rgba() != m_color || toDevice.m11() != m_scale) {
        m_pieces.clear();
        m_color = color.rgba();
        m_scale = toDevice.m11();
    }

    std::vector<Placed>& placed = m_placed;
    placed.clear();
    int left = 0, right = 0, top = 0, bottom = 0;
    for (const QRectF& bar : bars) {
        Placed& p = placed.emplace_back();
        p.bar = bar;
        const QRectF onDevice = toDevice.mapRect(bar);
        const long long l = units(onDevice.left()), r = units(onDevice.right());
        const long long t = units(onDevice.top()), b = units(onDevice.bottom());
        if (std::max({std::abs(l), std::abs(r), std::abs(t), std::abs(b)}) > (1LL << 30))
            continue; // far off any device
        const long long firstColumn = floorDiv(l, step);
        const long long endColumn = floorDiv(r + step - 1, step);
        p.left = int(firstColumn);
        p.columns = int(endColumn - firstColumn);
        const long long width = r - l;
        if (bar.isEmpty() || bar.height() < bar.width() || width <= 0 || width >= 16 * step)
            continue; // not round-ended, or wider than the pieces are made for
        const double radius = width / 2.0;
        const long long firstRow = floorDiv(t, step);
        // The rows the top end reaches into, the straight rows, the rows of the bottom end.
        const long long topEnd = (long long)std::ceil((double(t) + radius) / step);
        const long long bottomStart = (long long)std::floor((double(b) - radius) / step);
        const long long endRow = floorDiv(b + step - 1, step);
        if (topEnd > bottomStart) continue; // the ends share a row
        p.xPhase = int(l - firstColumn * step);
        p.width = int(width);
        p.top = int(firstRow);
        p.topRows = int(topEnd - firstRow);
        p.topPhase = int(t - firstRow * step);
        p.middleRows = int(bottomStart - topEnd);
        p.bottomRows = int(endRow - bottomStart);
        p.bottomPhase = int(b - bottomStart * step);

        p.fromPieces = true;
    }
    // Bars that share a column would blend into each other in another order: each is
    // drawn as it is.
    for (std::size_t i = 0; i < placed.size(); ++i)
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const Placed &a = placed[i], &b = placed[j];
            if ((a.fromPieces || b.fromPieces) && a.left < b.left + b.columns &&
                b.left < a.left + a.columns)
                for (Placed* p : {&placed[i], &placed[j]})
                    p->fromPieces = false;
        }
    bool any = false;
    for (const Placed& p : placed) {
        if (!p.fromPieces) continue;
        const int end = p.top + p.topRows + p.middleRows + p.bottomRows;
        left = any ? std::min(left, p.left) : p.left;
        right = any ? std::max(right, p.left + p.columns) : p.left + p.columns;
        top = any ? std::min(top, p.top) : p.top;
        bottom = any ? std::max(bottom, end) : end;
        any = true;
    }

    if (any) {
        // The picture keeps its room from frame to frame (the bars' height changes): only
        // the part in use is cleared and drawn.
        const QSize size(right - left, bottom - top);
        if (m_frame.width() < size.width() || m_frame.height() < size.height())
            m_frame = QImage(size.expandedTo(m_frame.size()), QImage::Format_ARGB32_Premultiplied);
        uchar* const bits = m_frame.bits();
        const qsizetype stride = m_frame.bytesPerLine();
        for (int y = 0; y < size.height(); ++y)
            std::memset(bits + y * stride, 0, std::size_t(size.width()) * sizeof(quint32));
        const auto copyRows = [&](const Piece& from, int fromRow, int rows, int x, int y) {
            for (int i = 0; i < rows; ++i)
                std::memcpy(reinterpret_cast<quint32*>(bits + (y + i) * stride) + x,
                            from.pixels.data() + std::size_t(fromRow + i) * from.width,
                            std::size_t(from.width) * sizeof(quint32));
        };
        for (const Placed& p : placed) {
            if (!p.fromPieces) continue;
            const int x = p.left - left;
            int y = p.top - top;
            copyRows(piece(Kind::top, p.xPhase, p.topPhase, p.width, p.columns, p.topRows), 0,
                     p.topRows, x, y);
            y += p.topRows;
            if (p.middleRows > 0) {
                const Piece& row = piece(Kind::middle, p.xPhase, 0, p.width, p.columns, 1);
                for (int i = 0; i < p.middleRows; ++i)
                    copyRows(row, 0, 1, x, y + i);
                y += p.middleRows;
            }
            copyRows(piece(Kind::bottom, p.xPhase, p.bottomPhase, p.width, p.columns,
                           p.bottomRows),
                     0, p.bottomRows, x, y);
        }
        // The picture goes on in whole device pixels, as it is.
        const QTransform world = painter.worldTransform();
        const double density = painter.device()->devicePixelRatio();
        painter.setWorldTransform(QTransform::fromScale(1 / density, 1 / density));
        const QTransform placing = painter.deviceTransform();
        const bool whole = placing.type() <= QTransform::TxTranslate &&
                           placing.dx() == std::round(placing.dx()) &&
                           placing.dy() == std::round(placing.dy());
        if (whole) {
            painter.drawImage(QRectF(QPointF(left - placing.dx(), top - placing.dy()), size),
                              m_frame, QRectF(QPointF(), size));
            for (const Placed& p : placed)
                m_fromPieces += p.fromPieces;
        }
        painter.setWorldTransform(world);
        if (!whole)
            for (Placed& p : placed)
                p.fromPieces = false;
    }
    for (const Placed& p : placed)
        if (!p.fromPieces) direct(p.bar);
}

} // namespace velmora
