// Upright bars with round ends, drawn as QPainter::drawRoundedRect draws them, from
// pieces kept from draw to draw.
//
// A bar that moves every frame (the audio bars) would otherwise be a path built, cut
// into lines and rasterized with antialiasing for each bar on each frame. Its pixels
// are three kinds of rows: those of its top end, those of its bottom end, and straight
// rows between them that are all alike. The ends depend only on where the bar's edges
// fall within a device pixel (to a 256th), so each is rasterized once with the painter's
// engine and kept; a frame copies the rows into one small picture and draws that at once.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

#include <cstdint>
#include <unordered_map>
#include <vector>

class QPainter;

namespace velmora {

class RoundBarPainter {
public:
    // Fills each of `bars` (in the painter's coordinates) in `color`, antialiased, as
    // painter.drawRoundedRect(bar, r, r) does with r half the bar's width or height,
    // whichever is less; the painter is left without a pen and with `color` as its brush.
    // Bars that the pieces cannot draw the same (bars with less than a pixel between
    // their ends, overlapping ones, under an opacity, a turn or a painter that is not
    // the raster engine's) are drawn that way.
    void draw(QPainter& painter, const std::vector<QRectF>& bars, const QColor& color);

    // How many bars the last draw made of the kept pieces.
    int barsFromPieces() const { return m_fromPieces; }

private:
    struct Piece {
        int width = 0, rows = 0;
        std::vector<quint32> pixels; // premultiplied, row by row
    };
    // A bar on the device: its columns, and its rows by kind with its ends' places.
    struct Placed {
        QRectF bar;
        int left = 0, columns = 0, xPhase = 0, width = 0;
        int top = 0, topRows = 0, topPhase = 0;
        int middleRows = 0;
        int bottomRows = 0, bottomPhase = 0;
        bool fromPieces = false;
    };
    enum class Kind : std::uint32_t { top, bottom, middle };
    // The rows of one kind for a bar `width` 256ths of a device pixel wide whose left edge
    // lies `xPhase` 256ths into its first column and whose end (top or bottom) lies
    // `yPhase` 256ths below the piece's first row.
    const Piece& piece(Kind kind, int xPhase, int yPhase, int width, int columns, int rows);

    // The colour and scale the kept pieces were drawn with: others start them over.
    QRgb m_color = 0;
    double m_scale = 1;
    int m_fromPieces = 0;
    std::unordered_map<std::uint64_t, Piece> m_pieces;
    std::vector<Placed> m_placed; // kept for its room
    QImage m_frame;
};

} // namespace velmora
