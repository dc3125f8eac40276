#include "ui/LayerEffect.h"

#include "ui/AnimationClock.h"
#include "ui/RowBands.h"

#include <QPainter>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// Pixels kept from one blur to the next (a transition blurs every frame), mapped from the
// system rather than taken from the heap, so that giving them back returns their pages
// where freed heap blocks would stay resident as holes. As the pictures of a transition
// grow, the mapping is extended (moved if it must be) with the pages already touched in
// it: only the new pages cost a fault, where a fresh mapping would fault the whole picture
// in again on every frame. It grows by half at least; pages never touched are not resident.
class MappedPixels {
public:
    MappedPixels() = default;
    MappedPixels(const MappedPixels&) = delete;
    MappedPixels& operator=(const MappedPixels&) = delete;
    // Assigning an empty one gives the pixels back.
    MappedPixels& operator=(MappedPixels&& other) noexcept {
        if (this == &other) return *this;
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
        return *this;
    }
    ~MappedPixels() { release(); }
    std::size_t bytes() const { return m_bytes; }
    // At least `count` pixels.
    quint32* ensure(std::size_t count) {
        if (count * 4 > m_bytes) {
            static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
            const std::size_t wanted = std::max(count * 4, m_bytes + m_bytes / 2);
            const std::size_t bytes = (wanted + page - 1) / page * page;
            void* memory = m_data ? ::mremap(m_data, m_bytes, bytes, MREMAP_MAYMOVE)
                                  : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) throw std::bad_alloc();
            m_data = static_cast<quint32*>(memory);
            m_bytes = bytes;
        }
        return m_data;
    }

private:
    void release() {
        if (m_data) ::munmap(m_data, m_bytes);
        m_data = nullptr;
        m_bytes = 0;
    }
    quint32* m_data = nullptr;
    std::size_t m_bytes = 0;
};

// How long the blur buffers outlast the last effect that draws through itself: an opening
// can turn its last effect neutral and another active a few frames later, and the pointer
// can bring the next opening soon after. Once nothing has blurred through an effect for
// this long, the pages go back.
constexpr double blurBuffersSettle = 1.0; // seconds

// What the blurs of this thread keep from frame to frame. It goes back to the system once
// the last effect of the thread that draws through itself has been neutral (or gone) for
// a settling delay on the app's clock; one that turns active meanwhile keeps it.
struct BlurScratch {
    MappedPixels spare, rows, picture;
    int activeEffects = 0;
    ScheduledTask settled;
    std::size_t bytes() const { return spare.bytes() + rows.bytes() + picture.bytes(); }
    void release() {
        spare = {};
        rows = {};
        picture = {};
    }
    void effectTurnedActive() {
        ++activeEffects;
        settled.cancel();
    }
    void effectTurnedNeutral() {
        if (--activeEffects > 0 || bytes() == 0) return;
        // The release needs no precision: it may wait for a wake-up that comes anyway.
        const Duration delay = seconds(blurBuffersSettle);
        settled = AnimationClock::shared().scheduler().after(delay, delay, [this] {
            if (activeEffects == 0) release();
        });
    }
};
thread_local BlurScratch blurScratch;

// Box widths whose three passes approximate a Gaussian of standard deviation sigma.
std::array<int, 3> boxesFor(double sigma) {
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) /
                                (-4.0 * lower - 4));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i)
        sizes[i] = std::min(i < m ? lower : lower + 2, 255); // the widest box the passes sum
    return sizes;
}

// One row of a box pass: the sums take the row coming in and give back the one going
// out, and `out` gets (sum + width / 2) / width by a multiplication (the inverse rounded
// down keeps the result at most 255 and at most one below the exact rounding). Sums are
// 16-bit: a box up to 255 wide sums to no more than 65535.
void boxRow(quint16* sum, const uchar* added, const uchar* dropped, uchar* out, qsizetype n,
            quint16 half, quint16 inverse, qsizetype from = 0) {
    for (qsizetype i = from; i < n; ++i) {
        const quint16 total = quint16(sum[i] + added[i] - dropped[i]);
        sum[i] = total;
        out[i] = uchar((quint32(quint16(total + half)) * inverse) >> 16);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, 32 bytes at a time.
__attribute__((target("avx2"))) void boxRowAvx2(quint16* sum, const uchar* added,
                                                const uchar* dropped, uchar* out, qsizetype n,
                                                quint16 half, quint16 inverse) {
    const __m256i halves = _mm256_set1_epi16(short(half));
    const __m256i inverses = _mm256_set1_epi16(short(inverse));
    qsizetype i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i q[2];
        for (int k = 0; k < 2; ++k) {
            const qsizetype at = i + 16 * k;
            const __m256i in =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(added + at)));
            const __m256i gone = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(dropped + at)));
            __m256i total = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + at));
            total = _mm256_sub_epi16(_mm256_add_epi16(total, in), gone);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + at), total);
            q[k] = _mm256_mulhi_epu16(_mm256_add_epi16(total, halves), inverses);
        }
        // Packing works within 128-bit halves: put the four quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(q[0], q[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    boxRow(sum, added, dropped, out, n, half, inverse, i);
}
#endif

// One running-sum box pass down the columns of `in` (`rows` rows of `rowBytes` bytes)
// into `out`; outside the image counts as clear (rows past the edges read `clear`). Each
// byte is a channel of its own, so the work runs along whole rows.
void boxColumns(const uchar* in, uchar* out, qsizetype rowBytes, int rows, int radius,
                std::vector<quint16>& sums, const uchar* clear) {
    const int width = 2 * radius + 1;
    const quint16 inverse = quint16(65536 / width);
    const quint16 half = quint16(width / 2);
    sums.assign(std::size_t(rowBytes), 0);
    quint16* sum = sums.data();
    for (int y = 0; y < std::min(radius, rows); ++y) {
        const uchar* row = in + y * rowBytes;
        for (qsizetype i = 0; i < rowBytes; ++i)
            sum[i] = quint16(sum[i] + row[i]);
    }
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
#else
    constexpr bool avx2 = false;
#endif
    for (int y = 0; y < rows; ++y) {
        const int add = y + radius, drop = y - radius - 1;
        const uchar* added = add < rows ? in + add * rowBytes : clear;
        const uchar* dropped = drop >= 0 ? in + drop * rowBytes : clear;
        uchar* o = out + y * rowBytes;
#if defined(__x86_64__) && defined(__GNUC__)
        if (avx2) {
            boxRowAvx2(sum, added, dropped, o, rowBytes, half, inverse);
            continue;
        }
#endif
        boxRow(sum, added, dropped, o, rowBytes, half, inverse);
    }
}

// `in` (w x h pixels) turned on its side into `out` (h x w), four by four in registers
// and in tiles that stay in cache.
void transpose(const quint32* in, quint32* out, int w, int h) {
    constexpr int tile = 32;
    for (int y0 = 0; y0 < h; y0 += tile)
        for (int x0 = 0; x0 < w; x0 += tile) {
            const int y1 = std::min(h, y0 + tile), x1 = std::min(w, x0 + tile);
            int y = y0;
#if defined(__SSE2__)
            for (; y + 4 <= y1; y += 4) {
                int x = x0;
                for (; x + 4 <= x1; x += 4) {
                    auto load = [&](int row) {
                        return _mm_castsi128_ps(_mm_loadu_si128(
                            reinterpret_cast<const __m128i*>(in + qsizetype(y + row) * w + x)));
                    };
                    __m128 r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3);
                    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                    const __m128 columns[] = {r0, r1, r2, r3};
                    for (int k = 0; k < 4; ++k)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + qsizetype(x + k) * h + y),
                                         _mm_castps_si128(columns[k]));
                }
                for (; x < x1; ++x)
                    for (int k = 0; k < 4; ++k)
                        out[qsizetype(x) * h + y + k] = in[qsizetype(y + k) * w + x];
            }
#endif
            for (; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    out[qsizetype(x) * h + y] = in[qsizetype(y) * w + x];
        }
}

// The box passes down the columns of `source` (w x h pixels), each from one of `a` and `b`
// into the other (`source` may be `a`, or neither); returns where the result is.
quint32* boxPasses(quint32* source, quint32* a, quint32* b, int w, int h,
                   const std::array<int, 3>& sizes, std::vector<quint16>& sums,
                   std::vector<uchar>& clear) {
    if (clear.size() < std::size_t(w) * 4) clear.resize(std::size_t(w) * 4, 0);
    quint32* current = source;
    for (int size : sizes) {
        if (size <= 1) continue; // a box one pixel wide leaves the image as it is
        quint32* next = current == a ? b : a;
        boxColumns(reinterpret_cast<const uchar*>(current), reinterpret_cast<uchar*>(next),
                   qsizetype(w) * 4, h, (size - 1) / 2, sums, clear.data());
        current = next;
    }
    return current;
}

// The box passes of `sizes` both ways over `image` (premultiplied), in place.
void boxBlur(QImage& image, const std::array<int, 3>& sizes) {
    const int w = image.width(), h = image.height();
    // Kept from call to call: fresh buffers of a page's size cost a page fault every 4 KB.
    // They only grow: shrinking and growing again would clear the difference each time.
    thread_local std::vector<quint16> sums;
    thread_local std::vector<uchar> clear;
    const std::size_t count = std::size_t(w) * std::size_t(h);
    quint32* const spare = blurScratch.spare.ensure(count);
    // Rows end to end are blurred where they lie, the image itself taking turns with one
    // buffer: each pass axis runs the same number of passes, so the second turn on its side
    // always lands back in the image. Rows with room between them are first packed into a
    // buffer of their own, which then stands in for the image.
    const bool packed = image.bytesPerLine() == qsizetype(w) * 4;
    quint32* pixels = nullptr;
    if (packed) {
        pixels = reinterpret_cast<quint32*>(image.bits());
    } else {
        pixels = blurScratch.rows.ensure(count);
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels + qsizetype(y) * w, image.constScanLine(y), std::size_t(w) * 4);
    }
    // The vertical passes run down the image as it is, the horizontal ones down the image
    // turned on its side (box passes on the two axes commute).
    quint32* down = boxPasses(pixels, pixels, spare, w, h, sizes, sums, clear);
    quint32* turned = down == pixels ? spare : pixels;
    transpose(down, turned, w, h);
    quint32* across = boxPasses(turned, pixels, spare, h, w, sizes, sums, clear);
    quint32* back = across == pixels ? spare : pixels;
    transpose(across, back, h, w);
    Q_ASSERT(back == pixels);
    if (!packed)
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), pixels + qsizetype(y) * w, std::size_t(w) * 4);
}

} // namespace

void gaussianBlur(QImage& image, double sigma) {
    if (sigma < 0.2 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto sizes = boxesFor(sigma);
    // A slight deviation gives boxes one pixel wide, which change nothing.
    if (std::all_of(sizes.begin(), sizes.end(), [](int size) { return size <= 1; })) return;
    // Only the rows of ink and those the passes spread it over change (clear pixels sum to
    // clear ones), and past them those rows see clear rows as the whole image has there:
    // they alone are blurred. Whole rows of the image lie end to end as it does, so they
    // blur where they lie with no buffer of their own.
    int reach = 0;
    for (int size : sizes)
        reach += std::max(0, (size - 1) / 2);
    const QRect ink = inkedRect(image, reach);
    if (ink.isEmpty()) return;
    if (ink.top() == 0 && ink.bottom() == image.height() - 1) {
        boxBlur(image, sizes);
        return;
    }
    QImage rows(image.bits() + qsizetype(ink.top()) * image.bytesPerLine(), image.width(),
                ink.height(), image.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    boxBlur(rows, sizes);
}

LayerEffect::LayerEffect(QObject* parent)
    : QGraphicsEffect(parent) {
    setEnabled(false);
}

// Neutral, the effect steps aside: the item draws straight onto the painter, and a change
// inside it neither passes through the effect nor invalidates a cache of it.
void LayerEffect::followNeutral() {
    const bool active = !isNeutral();
    if (active != m_active) {
        m_active = active;
        if (active)
            blurScratch.effectTurnedActive();
        else
            blurScratch.effectTurnedNeutral();
    }
    setEnabled(active);
}

LayerEffect::~LayerEffect() {
    if (m_active) blurScratch.effectTurnedNeutral();
}

std::size_t blurBuffersKept() {
    return blurScratch.bytes();
}

void LayerEffect::setMask(std::optional<QPainterPath> mask) {
    m_mask = std::move(mask);
    followNeutral();
    update();
}
void LayerEffect::setBlurRadius(double radius) {
    if (radius == m_blur) return;
    m_blur = std::max(0.0, radius);
    followNeutral();
    updateBoundingRect();
}
void LayerEffect::setOpacity(double opacity) {
    if (opacity == m_opacity) return;
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    followNeutral();
    update();
}
void LayerEffect::setShadow(std::optional<Shadow> shadow) {
    m_shadow = std::move(shadow);
    followNeutral();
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

// `image` shrunk by F: each pixel the mean of an F x F block (past the edges counts as
// clear). The rows of a block are added byte by byte first, then the F pixels of each
// block; with F known to the compiler both loops are unrolled and vectorized.
template <int F>
QImage shrunkBy(const QImage& image) {
    const int w = image.width(), h = image.height();
    const int sw = (w + F - 1) / F, sh = (h + F - 1) / F;
    QImage small(sw, sh, QImage::Format_ARGB32_Premultiplied);
    // Padded to whole blocks: the bytes past the last pixel stay clear.
    thread_local std::vector<quint16> rows;
    rows.assign(std::size_t(sw) * F * 4, 0);
    const std::size_t rowBytes = std::size_t(w) * 4;
    constexpr quint32 area = F * F;
    for (int sy = 0; sy < sh; ++sy) {
        quint16* sum = rows.data();
        std::fill(sum, sum + rowBytes, quint16(0));
        for (int y = sy * F; y < std::min(h, (sy + 1) * F); ++y) {
            const uchar* row = image.constScanLine(y);
            for (std::size_t i = 0; i < rowBytes; ++i)
                sum[i] = quint16(sum[i] + row[i]);
        }
        uchar* out = small.scanLine(sy);
        for (int sx = 0; sx < sw; ++sx) {
            const quint16* block = sum + std::size_t(sx) * F * 4;
            for (int c = 0; c < 4; ++c) {
                quint32 total = 0;
                for (int k = 0; k < F; ++k)
                    total += block[k * 4 + c];
                out[sx * 4 + c] = uchar((total + area / 2) / area);
            }
        }
    }
    return small;
}

QImage shrunk(const QImage& image, int factor) {
    switch (factor) {
    case 2:
        return shrunkBy<2>(image);
    case 3:
        return shrunkBy<3>(image);
    default:
        return shrunkBy<4>(image);
    }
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

// A blur inside an offscreen picture (another effect's, or a cached item's): the source
// comes in the item's own coordinates, which Qt keeps while the item and its children do
// not change; it is blurred shrunk and drawn grown with the painter's transform.
bool LayerEffect::drawBlurredFromPixmap(QPainter* painter) {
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
    painter->setOpacity(m_opacity); // the source already carries the item's own opacity
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Covers what the whole image would (each pixel a factor x factor block).
    const QRectF target(origin, QSizeF(small.size() * factor) / pixelsPerPoint);
    drawInkedRowBands(*painter, small, target, [&] { painter->drawImage(target, small); });
    painter->restore();
    return true;
}

// A fade of the group: the source in the item's own coordinates (which Qt keeps while the
// item and its children do not change), drawn at the group's opacity, pixel for pixel
// when the painter only places it.
void LayerEffect::drawFaded(QPainter* painter) {
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, NoPad);
    if (pixmap.isNull()) return;
    const QTransform toPixels = painter->deviceTransform();
    const double density = pixmap.devicePixelRatio();
    const bool pixelForPixel = toPixels.type() <= QTransform::TxScale &&
                               toPixels.m11() == density && toPixels.m22() == density;
    painter->save();
    painter->setOpacity(m_opacity); // the source already carries the item's own opacity
    painter->setRenderHint(QPainter::SmoothPixmapTransform, !pixelForPixel);
    drawInkedRowBands(*painter, pixmap.toImage(), QRectF(origin, pixmap.deviceIndependentSize()),
                      [&] { painter->drawPixmap(origin, pixmap); });
    painter->restore();
}

namespace {
// Set while an effect draws its source into its own picture: effects inside it take the
// offscreen way (a source drawn by another painter lands right only one level deep).
thread_local int ownPictures = 0;
} // namespace

// A blur straight onto the screen: the source is drawn once, already shrunk, into a
// picture of its own (a shrunk blur keeps no detail the shrinking loses, and drawing a
// fraction of the pixels costs a fraction of the time), blurred, and drawn grown.
bool LayerEffect::drawBlurred(QPainter* painter) {
    const QTransform toPixels = painter->deviceTransform();
    if (ownPictures > 0 || painter->device()->devType() == QInternal::Pixmap ||
        toPixels.type() > QTransform::TxScale)
        return drawBlurredFromPixmap(painter);
    const double pixelsPerPoint = std::sqrt(std::abs(toPixels.determinant()));
    const double sigma = std::max(0.5, m_blur / 2 * pixelsPerPoint);
    // Shrinking by f and growing back smoothly spreads like a blur of its own, of variance
    // (f^2 - 1) / 12 + f^2 / 6 pixels^2: the blur on the shrunk picture makes up the rest.
    // On a dense screen the picture is at least halved: a slighter blur than that spread
    // is no more than a pixel, at the end of a transition.
    const auto spread = [](int f) { return (f * f - 1) / 12.0 + f * f / 6.0; };
    const int least = pixelsPerPoint >= 2 ? 2 : 1;
    int factor = std::clamp(int(sigma / 1.5), least, 4);
    while (factor > least && sigma * sigma <= spread(factor))
        --factor;

    // What can show: the source and the blur's reach, on the device and inside the clip.
    QRectF area = toPixels.mapRect(sourceBoundingRect(Qt::LogicalCoordinates));
    const double reach = std::ceil(3 * sigma);
    area.adjust(-reach, -reach, reach, reach);
    const QPaintDevice* device = painter->device();
    const double deviceScale = device->devicePixelRatio();
    area &= QRectF(0, 0, device->width() * deviceScale, device->height() * deviceScale);
    if (painter->hasClipping()) {
        const QRectF clip = painter->clipBoundingRect();
        if (!clip.isEmpty()) area &= toPixels.mapRect(clip).adjusted(-reach, -reach, reach, reach);
    }
    const QRect pixels = area.toAlignedRect();
    if (pixels.isEmpty()) return true;

    // The picture's memory is kept from frame to frame: a fresh one costs a page fault
    // every 4 KB, on every frame of a transition.
    const int sw = (pixels.width() + factor - 1) / factor,
              sh = (pixels.height() + factor - 1) / factor;
    QImage small(
        reinterpret_cast<uchar*>(blurScratch.picture.ensure(std::size_t(sw) * std::size_t(sh))), sw,
        sh, sw * 4, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter own(&small);
        own.setRenderHints(painter->renderHints());
        own.setWorldTransform(toPixels * QTransform::fromTranslate(-pixels.x(), -pixels.y()) *
                              QTransform::fromScale(1.0 / factor, 1.0 / factor));
        ++ownPictures;
        drawSource(&own);
        --ownPictures;
    }
    if (sigma * sigma > spread(factor))
        gaussianBlur(small, std::sqrt(sigma * sigma - spread(factor)) / factor);

    painter->save();
    painter->setWorldTransform(QTransform::fromScale(1 / deviceScale, 1 / deviceScale));
    painter->setOpacity(m_opacity); // the source already carries the item's own opacity
    painter->setRenderHint(QPainter::SmoothPixmapTransform, factor > 1);
    const QRectF target(pixels.topLeft(), QSizeF(small.size() * factor));
    drawInkedRowBands(*painter, small, target, [&] { painter->drawImage(target, small); });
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
    if (!m_mask && !m_shadow) {
        // A blur slighter than half a pixel does not show: the group only fades.
        const double pixels = std::sqrt(std::abs(painter->deviceTransform().determinant()));
        if (m_blur / 2 * pixels < 0.5)
            drawFaded(painter);
        else
            drawBlurred(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, PadToEffectiveBoundingRect);
    if (pixmap.isNull()) return;
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The picture's pixels per point: the painter's scale times the screen's density.
    const double density = image.devicePixelRatio();
    const double pixelScale = scale * density;
    if (m_mask) {
        QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(density);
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
    blurAtLowerResolution(image, m_blur / 2 * pixelScale);
    image.setDevicePixelRatio(density);

    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setOpacity(m_opacity); // the source already carries the item's own opacity
    if (m_shadow) {
        QImage shadow = image;
        QPainter tint(&shadow);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shadow.rect(), m_shadow->color);
        tint.end();
        gaussianBlur(shadow, m_shadow->radius / 2 * pixelScale);
        const QPointF at = QPointF(offset) + m_shadow->offset * scale;
        drawInRowBands(*painter, QRectF(at, shadow.deviceIndependentSize()),
                       [&] { painter->drawImage(at, shadow); });
    }
    drawInRowBands(*painter, QRectF(offset, image.deviceIndependentSize()),
                   [&] { painter->drawImage(offset, image); });
    painter->restore();
}

} // namespace velmora
