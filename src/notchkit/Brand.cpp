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

// The bars as rounded rectangles; on whole pixels at `ratio`, when given, so that at a
// tray's small sizes they stay three crisp bars instead of a grey smudge.
QPainterPath brandBars(const BrandMark& parts, double ratio = 0) {
    QPainterPath path;
    for (QRectF bar : parts.bars) {
        if (ratio > 0) {
            const QRect pixels(
                QPoint(int(std::lround(bar.left() * ratio)), int(std::lround(bar.top() * ratio))),
                QSize(std::max(1, int(std::lround(bar.width() * ratio))),
                      int(std::lround(bar.height() * ratio))));
            bar = QRectF(QPointF(pixels.topLeft()) / ratio, QSizeF(pixels.size()) / ratio);
        }
        path.addRoundedRect(bar, bar.width() / 2, bar.width() / 2);
    }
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
    QImage image = blankBrandIcon(height, devicePixelRatio);
    const BrandMark parts = brandMark(height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(trayInk, 1.5));
    p.setBrush(trayPaper);
    p.drawPath(parts.capsule);
    p.fillPath(brandBars(parts, devicePixelRatio), trayInk);
    return image;
}

QIcon Brand::menuBarIcon(double height) {
    QIcon icon;
    for (double ratio : {1.0, 2.0})
        icon.addPixmap(QPixmap::fromImage(trayImage(height, ratio)));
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
