#include "notchkit/Brand.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmora {

const std::array<QColor, 3>& Brand::colors() {
    static const std::array<QColor, 3> list{QColor::fromRgbF(1.0f, 0.42f, 0.8f),
                                            QColor::fromRgbF(0.66f, 0.38f, 1.0f),
                                            QColor::fromRgbF(0.3f, 0.56f, 1.0f)};
    return list;
}

QLinearGradient Brand::gradient(const QRectF& rect) {
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    const auto& c = colors();
    for (std::size_t i = 0; i < c.size(); ++i)
        g.setColorAt(double(i) / double(c.size() - 1), c[i]);
    return g;
}

namespace {

// The icon's two parts for a height: the capsule, and the three bars in its right half.
struct BrandMark {
    QPainterPath capsule;
    std::array<QRectF, 3> bars;
};

// The bars as rounded rectangles.
QPainterPath brandBars(const BrandMark& parts) {
    QPainterPath path;
    for (const QRectF& bar : parts.bars)
        path.addRoundedRect(bar, bar.width() / 2, bar.width() / 2);
    return path;
}

BrandMark brandMark(double height) {
    const double width = Brand::menuBarWidth(height);
    const double mid = height / 2;
    BrandMark parts;
    parts.capsule.addRoundedRect(QRectF(1, mid - 4.5, width - 2, 9), 4.5, 4.5);
    const double right = width - 1;
    struct Bar {
        double x, y, h;
    };
    const Bar bars[] = {{right - 9.5, mid - 1.5, 3.0},
                        {right - 7.1, mid - 2.5, 5.0},
                        {right - 4.7, mid - 1.8, 3.6}};
    for (std::size_t i = 0; i < parts.bars.size(); ++i)
        parts.bars[i] = QRectF(bars[i].x, bars[i].y, 1.4, bars[i].h);
    return parts;
}

QImage blankBrandIcon(double height, double devicePixelRatio) {
    QImage image(int(std::ceil(Brand::menuBarWidth(height) * devicePixelRatio)),
                 int(std::ceil(height * devicePixelRatio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage Brand::menuBarImage(double height, double devicePixelRatio) {
    QImage image = blankBrandIcon(height, devicePixelRatio);
    const BrandMark parts = brandMark(height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(parts.capsule, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(brandBars(parts), Qt::black);
    return image;
}

QImage Brand::trayImage(double height, double devicePixelRatio) {
    QImage image = trayPicture(int(std::lround(menuBarWidth(height) * devicePixelRatio)));
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

namespace {

// The whole number of the same parity as `parity` nearest to `value`.
int nearestOfParity(double value, int parity) {
    return 2 * int(std::lround((value - (parity & 1)) / 2)) + (parity & 1);
}

} // namespace

// The mark's proportions (22 x 16 points: the capsule 20 x 9 with a 1.5-point edge, the bars
// 1.4 wide, 1 apart, ending 3.3 from its right end, 3, 5 and 3.6 high) laid on whole
// pixels for the width: edges, bars and gaps a pixel at least, each part centred on the
// same middle, so that nothing falls between two pixels and blurs. Scaled down as one
// picture instead, a 16-pixel slot merges the bars into a smudge.
QImage Brand::trayPicture(int width) {
    width = std::max(width, 12);
    const double unit = width / 22.0;
    const int height = int(std::lround(16 * unit));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    const int margin = std::max(1, int(std::lround(unit)));
    int capsuleHeight = int(std::lround(9 * unit));
    if ((height - capsuleHeight) % 2 != 0) ++capsuleHeight; // centred on whole pixels
    const int edge = std::max(1, int(std::lround(1.5 * unit - 0.25)));
    const QRect capsule(margin, (height - capsuleHeight) / 2, width - 2 * margin, capsuleHeight);
    const QRect inside = capsule.adjusted(edge, edge, -edge, -edge);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(trayInk);
    p.drawRoundedRect(QRectF(capsule), capsuleHeight / 2.0, capsuleHeight / 2.0);
    p.setBrush(trayPaper);
    p.drawRoundedRect(QRectF(inside), inside.height() / 2.0, inside.height() / 2.0);

    const int barWidth = std::max(1, int(std::lround(1.4 * unit - 0.1)));
    const int gap = std::max(1, int(std::lround(1.0 * unit)));
    const int tallest = inside.height() - 2; // paper above and below each bar
    int heights[3];
    const double wanted[3] = {3.0 * unit, 5.0 * unit, 3.6 * unit};
    for (int i = 0; i < 3; ++i)
        heights[i] = std::clamp(nearestOfParity(wanted[i], capsuleHeight), 2 - capsuleHeight % 2,
                                tallest);
    // The middle bar stands above the others wherever there is room.
    if (heights[1] <= std::max(heights[0], heights[2]) && heights[1] + 2 <= tallest)
        heights[1] = std::max(heights[0], heights[2]) + 2;
    const int lastRight = capsule.x() + capsule.width() - int(std::lround(3.3 * unit));
    const int firstLeft = lastRight - 3 * barWidth - 2 * gap;
    p.setBrush(trayInk);
    for (int i = 0; i < 3; ++i) {
        const QRectF bar(firstLeft + i * (barWidth + gap), (height - heights[i]) / 2, barWidth,
                         heights[i]);
        // Bars two pixels wide or less stay square: rounded, their ends would blur.
        const double radius = barWidth > 2 ? barWidth / 2.0 : 0;
        p.drawRoundedRect(bar, radius, radius);
    }
    return image;
}

QIcon Brand::menuBarIcon(double height) {
    QIcon icon;
    const double base = menuBarWidth(height) / 22.0;
    for (const double width : trayWidths)
        icon.addPixmap(QPixmap::fromImage(trayPicture(int(std::lround(width * base)))));
    return icon;
}

QImage Brand::appIcon(double side, double devicePixelRatio) {
    QImage image((QSizeF(side, side) * devicePixelRatio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = side / 80;
    const QRectF square(4 * unit, 4 * unit, side - 8 * unit, side - 8 * unit);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient(square));
    painter.drawRoundedRect(square, 16 * unit, 16 * unit);
    const double height = 26 * unit;
    const QImage mark = menuBarImage(height, devicePixelRatio);
    QImage white(mark.size(), QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    QPainter tint(&white);
    tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    tint.drawImage(0, 0, mark);
    tint.end();
    const double width = menuBarWidth(height);
    painter.drawImage(QRectF((side - width) / 2, (side - height) / 2, width, height), white);
    return image;
}

} // namespace velmora
