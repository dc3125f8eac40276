#include "ui/LayerEffect.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace velmora {

namespace {

// Box widths whose three passes approximate a Gaussian of standard deviation sigma.
std::array<int, 3> boxesFor(double sigma) {
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) /
                                (-4.0 * lower - 4));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i)
        sizes[i] = i < m ? lower : lower + 2;
    return sizes;
}

// One running-sum box pass over a line of `count` pixels (written `stride` apart);
// outside the line counts as clear.
void boxLine(const QRgb* in, QRgb* out, int count, int stride, int radius) {
    std::array<long, 4> sum{};
    auto channel = [](QRgb p, int c) { return long((p >> (8 * c)) & 0xff); };
    const int width = 2 * radius + 1;
    for (int i = 0; i < std::min(radius, count); ++i)
        for (int c = 0; c < 4; ++c)
            sum[c] += channel(in[i], c);
    for (int i = 0; i < count; ++i) {
        const int add = i + radius, drop = i - radius - 1;
        for (int c = 0; c < 4; ++c) {
            if (add < count) sum[c] += channel(in[add], c);
            if (drop >= 0) sum[c] -= channel(in[drop], c);
        }
        QRgb value = 0;
        for (int c = 0; c < 4; ++c)
            value |= QRgb((sum[c] + width / 2) / width) << (8 * c);
        out[i * stride] = value;
    }
}

void boxPass(QImage& image, int radius, bool horizontal) {
    const int w = image.width(), h = image.height();
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const int stride = int(image.bytesPerLine() / 4);
    const int lines = horizontal ? h : w, count = horizontal ? w : h;
    const int step = horizontal ? 1 : stride;
    std::vector<QRgb> copy(count);
    for (int line = 0; line < lines; ++line) {
        QRgb* start = horizontal ? bits + line * stride : bits + line;
        for (int i = 0; i < count; ++i)
            copy[i] = start[i * step];
        boxLine(copy.data(), start, count, step, radius);
    }
}

} // namespace

void gaussianBlur(QImage& image, double sigma) {
    if (sigma < 0.2 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (bool horizontal : {true, false})
        for (int size : boxesFor(sigma))
            boxPass(image, (size - 1) / 2, horizontal);
}

LayerEffect::LayerEffect(QObject* parent)
    : QGraphicsEffect(parent) {}

void LayerEffect::setMask(std::optional<QPainterPath> mask) {
    m_mask = std::move(mask);
    update();
}
void LayerEffect::setBlurRadius(double radius) {
    if (radius == m_blur) return;
    m_blur = std::max(0.0, radius);
    updateBoundingRect();
}
void LayerEffect::setOpacity(double opacity) {
    if (opacity == m_opacity) return;
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    update();
}
void LayerEffect::setShadow(std::optional<Shadow> shadow) {
    m_shadow = std::move(shadow);
    updateBoundingRect();
}

bool LayerEffect::isNeutral() const {
    return !m_mask && m_blur <= 0 && m_opacity >= 1 && !m_shadow;
}

double LayerEffect::margin() const {
    double m = 1.5 * m_blur;
    if (m_shadow)
        m = std::max(m, 1.5 * m_shadow->radius + std::max(std::abs(m_shadow->offset.x()),
                                                          std::abs(m_shadow->offset.y())));
    return std::ceil(m);
}

QRectF LayerEffect::boundingRectFor(const QRectF& rect) const {
    const double m = margin();
    return rect.adjusted(-m, -m, m, m);
}

namespace {
// A wide blur keeps no detail finer than its deviation, so it is done on an image shrunk by
// up to 4 and grown back: a blur-replace of a page at 2x costs a fraction of the full one.
void blurAtLowerResolution(QImage& image, double sigma) {
    const int factor = std::clamp(int(sigma / 1.5), 1, 4);
    if (factor == 1 || image.width() < 4 * factor || image.height() < 4 * factor) {
        gaussianBlur(image, sigma);
        return;
    }
    QImage small = image.scaled(image.width() / factor, image.height() / factor,
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    gaussianBlur(small, sigma / factor);
    image = small.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

void LayerEffect::draw(QPainter* painter) {
    if (isNeutral()) {
        drawSource(painter);
        return;
    }
    if (m_opacity <= 0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, PadToEffectiveBoundingRect);
    if (pixmap.isNull()) return;
    const QTransform world = painter->worldTransform();
    const double scale = std::sqrt(std::abs(world.determinant()));
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (m_mask) {
        QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(world * QTransform::fromTranslate(-offset.x(), -offset.y()));
        p.fillPath(*m_mask, Qt::black);
        p.end();
        QPainter apply(&image);
        apply.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        apply.drawImage(0, 0, mask);
    }
    blurAtLowerResolution(image, m_blur / 2 * scale);

    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setOpacity(painter->opacity() * m_opacity);
    if (m_shadow) {
        QImage shadow = image;
        QPainter tint(&shadow);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shadow.rect(), m_shadow->color);
        tint.end();
        gaussianBlur(shadow, m_shadow->radius / 2 * scale);
        painter->drawImage(QPointF(offset) + m_shadow->offset * scale, shadow);
    }
    painter->drawImage(offset, image);
    painter->restore();
}

} // namespace velmora
