#include "notchkit/Brand.h"

#include <QPainter>
#include <QPainterPath>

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

QImage Brand::menuBarImage(double height, double devicePixelRatio) {
    const double width = menuBarWidth(height);
    QImage image(int(std::ceil(width * devicePixelRatio)),
                 int(std::ceil(height * devicePixelRatio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(1, mid - 4.5, width - 2, 9), 4.5, 4.5);
    p.fillPath(capsule, Qt::black);

    const double right = width - 1;
    struct Bar {
        double x, y, h;
    };
    const Bar bars[] = {{right - 9.5, mid - 1.5, 3.0},
                        {right - 7.1, mid - 2.5, 5.0},
                        {right - 4.7, mid - 1.8, 3.6}};
    QPainterPath cut;
    for (const Bar& b : bars)
        cut.addRoundedRect(QRectF(b.x, b.y, 1.4, b.h), 0.7, 0.7);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(cut, Qt::black);
    return image;
}

QIcon Brand::menuBarIcon(double height) {
    QIcon icon;
    for (double ratio : {1.0, 2.0})
        icon.addPixmap(QPixmap::fromImage(menuBarImage(height, ratio)));
    icon.setIsMask(true);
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
