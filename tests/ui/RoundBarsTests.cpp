#include "ui/RoundBars.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

// The largest difference of any channel between two pictures of one size.
int worstDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

// Bars moving through many heights, as the audio bars do from frame to frame, come out as
// drawRoundedRect draws them on every kind of device the panel paints on: the same
// straight edges, and ends within a level or two of antialiasing (three at the most, at
// a tip's faintest pixels). Bars the kept ends cannot draw the same are drawn that way.
TEST(RoundBars, DrawTheBarsAsRoundedRectanglesDo) {
    const struct Case {
        const char* name;
        double density;
        QPointF at;        // where the bars' box lies on the device, in points
        QColor color;
        QRgb background;
        double width, gap; // each bar's, in points
        int fromPieces;    // bars that the kept pieces draw, of four
    } cases[] = {
        {"whole points", 1, {10, 4}, Qt::white, qRgba(0, 0, 0, 255), 3, 2, 4},
        {"fractional place", 1, {10.37, 4.61}, QColor(250, 200, 120), qRgba(0, 0, 0, 255), 3, 2, 4},
        {"translucent on clear", 1, {3.5, 2.25}, QColor(90, 255, 160, 170), 0, 3, 2, 4},
        {"dense screen", 2, {7.25, 3.5}, QColor(255, 90, 40), qRgba(0, 0, 0, 255), 3, 2, 4},
        {"fractional density", 1.5, {5.3, 1.7}, QColor(200, 220, 255, 230), qRgba(10, 10, 10, 255), 3, 2, 4},
        {"overlapping bars", 1, {4, 4}, Qt::white, qRgba(0, 0, 0, 255), 3, -1, 0},
    };
    // The heights a bar passes through, down to ones whose ends share a row.
    std::vector<double> heights;
    for (double h = 14; h >= 2.5; h -= 0.173)
        heights.push_back(h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoundBarPainter bars;
        int worst = 0, mostFromPieces = 0;
        for (std::size_t k = 0; k < heights.size(); ++k) {
            std::vector<QRectF> rects;
            for (int i = 0; i < 4; ++i) {
                const double h = heights[(k + 7 * std::size_t(i)) % heights.size()];
                rects.emplace_back(c.at.x() + (c.width + c.gap) * i, c.at.y() + (14 - h) / 2,
                                   c.width, h);
            }
            QImage drawn[2];
            for (int kept = 0; kept < 2; ++kept) {
                QImage device(int(40 * c.density), int(24 * c.density),
                              QImage::Format_ARGB32_Premultiplied);
                device.setDevicePixelRatio(c.density);
                device.fill(c.background);
                QPainter p(&device);
                p.setRenderHint(QPainter::Antialiasing);
                if (kept) {
                    bars.draw(p, rects, c.color);
                } else {
                    p.setPen(Qt::NoPen);
                    p.setBrush(c.color);
                    for (const QRectF& r : rects) {
                        const double radius = std::min(r.width(), r.height()) / 2;
                        p.drawRoundedRect(r, radius, radius);
                    }
                }
                p.end();
                drawn[kept] = device;
            }
            worst = std::max(worst, worstDifference(drawn[0], drawn[1]));
            mostFromPieces = std::max(mostFromPieces, bars.barsFromPieces());
        }
        EXPECT_LE(worst, 3);
        EXPECT_EQ(mostFromPieces, c.fromPieces);
    }
}

// What the kept ends cannot stand for is drawn straight: under an opacity or a turn, and
// without antialiasing.
TEST(RoundBars, DrawStraightWhereThePiecesWouldDiffer) {
    const std::vector<QRectF> rects{{4.3, 3.2, 3, 11.7}, {9.3, 5.9, 3, 6.1}};
    const struct Case {
        const char* name;
        double opacity;
        double turn;
        bool antialiased;
    } cases[] = {
        {"faded", 0.6, 0, true},
        {"turned", 1, 7, true},
        {"aliased", 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage drawn[2];
        RoundBarPainter bars;
        for (int kept = 0; kept < 2; ++kept) {
            QImage device(24, 24, QImage::Format_ARGB32_Premultiplied);
            device.fill(Qt::black);
            QPainter p(&device);
            p.setRenderHint(QPainter::Antialiasing, c.antialiased);
            p.setOpacity(c.opacity);
            p.rotate(c.turn);
            if (kept) {
                bars.draw(p, rects, Qt::white);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                for (const QRectF& r : rects)
                    p.drawRoundedRect(r, 1.5, 1.5);
            }
            p.end();
            drawn[kept] = device;
        }
        EXPECT_EQ(bars.barsFromPieces(), 0);
        EXPECT_EQ(drawn[1], drawn[0]);
    }
}
