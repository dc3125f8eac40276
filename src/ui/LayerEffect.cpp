#include "ui/LayerEffect.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

// One running-sum box pass down the columns of `in` (`rows` rows of `rowBytes` bytes)
// into `out`; outside the image counts as clear. Each byte is a channel of its own, so
// the inner loops run over whole rows and the compiler vectorizes them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void boxColumns(const uchar* in, uchar* out, qsizetype rowBytes, int rows, int radius,
                std::vector<quint32>& sums) {
    const int width = 2 * radius + 1;
    // (sum + width / 2) / width, rounded down: the half past the rounding point keeps
    // the float product clear of the next integer.
    const float inverse = 1.0f / float(width);
    const float half = float(width / 2) + 0.5f;
    sums.assign(std::size_t(rowBytes), 0);
    quint32* sum = sums.data();
    for (int y = 0; y < std::min(radius, rows); ++y) {
        const uchar* row = in + y * rowBytes;
        for (qsizetype i = 0; i < rowBytes; ++i)
            sum[i] += row[i];
    }
    for (int y = 0; y < rows; ++y) {
        const int add = y + radius, drop = y - radius - 1;
        if (add < rows) {
            const uchar* row = in + add * rowBytes;
            for (qsizetype i = 0; i < rowBytes; ++i)
                sum[i] += row[i];
        }
        if (drop >= 0) {
            const uchar* row = in + drop * rowBytes;
            for (qsizetype i = 0; i < rowBytes; ++i)
                sum[i] -= row[i];
        }
        uchar* o = out + y * rowBytes;
        for (qsizetype i = 0; i < rowBytes; ++i)
            o[i] = uchar(int((float(sum[i]) + half) * inverse));
    }
}

// `in` (w x h pixels) turned on its side into `out` (h x w), in tiles that stay in cache.
void transpose(const quint32* in, quint32* out, int w, int h) {
    constexpr int tile = 32;
    for (int y0 = 0; y0 < h; y0 += tile)
        for (int x0 = 0; x0 < w; x0 += tile)
            for (int y = y0; y < std::min(h, y0 + tile); ++y)
                for (int x = x0; x < std::min(w, x0 + tile); ++x)
                    out[qsizetype(x) * h + y] = in[qsizetype(y) * w + x];
}

// Three box passes down the columns of `pixels` (w x h), using `scratch` of the same size;
// the result ends in `pixels`.
void boxPasses(std::vector<quint32>& pixels, std::vector<quint32>& scratch, int w, int h,
               const std::array<int, 3>& sizes, std::vector<quint32>& sums) {
    for (int size : sizes) {
        boxColumns(reinterpret_cast<const uchar*>(pixels.data()),
                   reinterpret_cast<uchar*>(scratch.data()), qsizetype(w) * 4, h, (size - 1) / 2,
                   sums);
        pixels.swap(scratch);
    }
}

} // namespace

void gaussianBlur(QImage& image, double sigma) {
    if (sigma < 0.2 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The vertical passes run down the image as it is, the horizontal ones down the image
    // turned on its side (box passes on the two axes commute).
    const int w = image.width(), h = image.height();
    const auto sizes = boxesFor(sigma);
    // Kept from call to call: fresh buffers of a page's size cost a page fault every 4 KB.
    thread_local std::vector<quint32> pixels, scratch, sums;
    pixels.resize(std::size_t(w) * std::size_t(h));
    scratch.resize(pixels.size());
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.data() + qsizetype(y) * w, image.constScanLine(y), std::size_t(w) * 4);
    boxPasses(pixels, scratch, w, h, sizes, sums);
    transpose(pixels.data(), scratch.data(), w, h);
    pixels.swap(scratch);
    boxPasses(pixels, scratch, h, w, sizes, sums);
    transpose(pixels.data(), scratch.data(), h, w);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), scratch.data() + qsizetype(y) * w, std::size_t(w) * 4);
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

// How much a blur of deviation `sigma` (in pixels) lets an image shrink: a wide blur keeps
// no detail finer than its deviation, and `minimum` (the pixels per point) brings even a
// slight blur down to one pixel per point.
int shrinkFactor(const QImage& image, double sigma, int minimum = 1) {
    const int factor = std::clamp(std::max(int(sigma / 1.5), minimum), 1, 4);
    return image.width() < 4 * factor || image.height() < 4 * factor ? 1 : factor;
}

// `image` shrunk by `factor`: each pixel the mean of a factor x factor block (past the
// edges counts as clear).
QImage shrunk(const QImage& image, int factor) {
    const int w = image.width(), h = image.height();
    const int sw = (w + factor - 1) / factor, sh = (h + factor - 1) / factor;
    QImage small(sw, sh, QImage::Format_ARGB32_Premultiplied);
    // The rows of a block are added byte by byte first (a loop the compiler vectorizes),
    // then the columns of each block.
    std::vector<quint32> rows(std::size_t(w) * 4);
    const quint32 area = quint32(factor * factor);
    for (int sy = 0; sy < sh; ++sy) {
        std::fill(rows.begin(), rows.end(), 0);
        for (int y = sy * factor; y < std::min(h, (sy + 1) * factor); ++y) {
            const uchar* row = image.constScanLine(y);
            for (std::size_t i = 0; i < rows.size(); ++i)
                rows[i] += row[i];
        }
        uchar* out = small.scanLine(sy);
        for (int sx = 0; sx < sw; ++sx) {
            quint32 sum[4] = {};
            for (int x = sx * factor; x < std::min(w, (sx + 1) * factor); ++x)
                for (int c = 0; c < 4; ++c)
                    sum[c] += rows[std::size_t(x) * 4 + std::size_t(c)];
            for (int c = 0; c < 4; ++c)
                out[sx * 4 + c] = uchar((sum[c] + area / 2) / area);
        }
    }
    return small;
}

// A wide blur keeps no detail finer than its deviation, so it is done on an image shrunk
// by up to 4 and grown back: a blur-replace of a page at 2x costs a fraction of the full one.
void blurAtLowerResolution(QImage& image, double sigma) {
    const int factor = shrinkFactor(image, sigma);
    if (factor == 1) {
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

// A blur without mask or shadow: the source comes in the item's own coordinates, which
// Qt keeps while the item and its children do not change (a transition that only moves,
// scales, fades or blurs it draws nothing again); it is blurred shrunk and drawn grown
// with the painter's transform (the blur hides the smooth scaling).
bool LayerEffect::drawBlurred(QPainter* painter) {
    QPoint origin;
    const QPixmap pixmap =
        sourcePixmap(Qt::LogicalCoordinates, &origin, PadToEffectiveBoundingRect);
    if (pixmap.isNull()) return false;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double pixelsPerPoint = image.devicePixelRatio();
    const double sigma = m_blur / 2 * pixelsPerPoint;
    int factor = shrinkFactor(image, sigma, int(pixelsPerPoint + 0.01));
    // Shrinking by f and growing back smoothly spreads like a blur of its own, of variance
    // (f^2 - 1) / 12 + f^2 / 6 pixels^2: the blur on the shrunk image makes up the rest, and
    // a blur slighter than that spread is done at full size.
    const auto spread = [](int f) { return (f * f - 1) / 12.0 + f * f / 6.0; };
    while (factor > 1 && sigma * sigma <= spread(factor))
        --factor;
    QImage small = image;
    if (factor > 1) {
        small = shrunk(image, factor);
        gaussianBlur(small, std::sqrt(sigma * sigma - spread(factor)) / factor);
    } else {
        gaussianBlur(small, sigma);
    }
    small.setDevicePixelRatio(1);
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Covers what the whole image would (each pixel a factor x factor block).
    painter->drawImage(QRectF(origin, QSizeF(small.size() * factor) / pixelsPerPoint), small);
    painter->restore();
    return true;
}

void LayerEffect::draw(QPainter* painter) {
    if (isNeutral()) {
        drawSource(painter);
        return;
    }
    if (m_opacity <= 0) return;
    const QTransform world = painter->worldTransform();
    const double scale = std::sqrt(std::abs(world.determinant()));
    const double sigma = m_blur / 2 * scale;
    if (!m_mask && !m_shadow && sigma >= 0.2) {
        drawBlurred(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, PadToEffectiveBoundingRect);
    if (pixmap.isNull()) return;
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
    blurAtLowerResolution(image, sigma);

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
