/*
 * Turns artwork bytes into a display image with an accent colour, and Base64 text into bytes.
 * decode() reads the same bytes twice, once at display size and once very small, and only the
 * small image feeds accent(), which takes its mean from averageColor(). Unreadable input comes
 * back as an empty optional, but an accent that cannot be computed becomes white. Nothing is kept
 * between calls.
 */
#include "nowplaying/ArtworkColor.h"

#include "platform/BoundedImage.h"

#include <algorithm>

namespace velmora::ArtworkColor {

std::optional<Decoded> decode(const QByteArray& bytes) {
    std::optional<QImage> display = thumbnail(bytes, displaySize);
    if (!display) return std::nullopt;
    const std::optional<QImage> small = thumbnail(bytes, accentSize);
    return Decoded{std::move(*display), small ? accent(*small) : QColor(Qt::white)};
}

std::optional<QImage> thumbnail(const QByteArray& bytes, int maxPixelSize) {
    if (maxPixelSize <= 0) return std::nullopt;
    // A square box bounds the longest side whichever way the orientation turns it.
    QImage image = decodeBoundedImage(bytes, QSize(maxPixelSize, maxPixelSize));
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QColor> averageColor(const QImage& image) {
    if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
    // Premultiplied pixels already carry their alpha weight, and this format fixes the byte order
    // as R, G, B, A, which the indexing below relies on.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (pixels.isNull()) return std::nullopt;
    quint64 red = 0, green = 0, blue = 0, alpha = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* row = pixels.constScanLine(y);
        for (int x = 0; x < pixels.width(); ++x) {
            red += row[4 * x];
            green += row[4 * x + 1];
            blue += row[4 * x + 2];
            alpha += row[4 * x + 3];
        }
    }
    if (alpha == 0) return std::nullopt;
    // An opaque red pixel beside a fully transparent one sums to red 255 and alpha 255, so red is
    // 255 / 255 = 1.0; dividing by the pixel count would halve it.
    const auto part = [alpha](quint64 sum) {
        return std::clamp(double(sum) / double(alpha), 0.0, 1.0);
    };
    return QColor::fromRgbF(float(part(red)), float(part(green)), float(part(blue)), 1.0f);
}

QColor accent(const QImage& image) {
    const std::optional<QColor> average = averageColor(image);
    if (!average) return Qt::white;
    float hue = 0, saturation = 0, brightness = 0;
    average->getHsvF(&hue, &saturation, &brightness);
    // Above the threshold, saturation 0.5 with brightness 0.4 becomes 0.7 with 0.85, while
    // saturation 0.7 would reach 0.98 and is cut to 0.85.
    if (saturation <= saturationThreshold) return Qt::white;
    // An achromatic colour reports hue -1; it never gets here, but keep the hue valid.
    return QColor::fromHsvF(std::max(hue, 0.0f),
                            float(std::min(saturationCeiling, saturation * saturationGain)),
                            float(std::max(brightnessFloor, double(brightness))), 1.0f);
}

std::optional<QByteArray> decodeBase64(const QString& text) {
    auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return std::move(result.decoded);
}

} // namespace velmora::ArtworkColor
