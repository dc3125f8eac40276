// Pure image functions for the now-playing artwork: the display image, bounded in size
// and turned upright, and one accent colour taken from its pixels.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <optional>

namespace velmora {

namespace ArtworkColor {

// Longest side of the display image, and of the image the accent is computed from.
inline constexpr int displaySize = 1024;
inline constexpr int accentSize = 32;
// The artwork gives a coloured accent only above this saturation.
inline constexpr double saturationThreshold = 0.12;
inline constexpr double saturationGain = 1.4;
inline constexpr double saturationCeiling = 0.85;
inline constexpr double brightnessFloor = 0.85;

struct Decoded {
    QImage image;
    QColor accent;
};

// The display image and its accent, or nothing when the bytes hold no readable image.
// Callable from any thread.
std::optional<Decoded> decode(const QByteArray& bytes);
// The first image in `bytes`, turned by its orientation tag and scaled down (never up)
// so that its longest side is at most `maxPixelSize`; nothing when it cannot be read.
std::optional<QImage> thumbnail(const QByteArray& bytes, int maxPixelSize);
// The alpha-weighted mean colour of the pixels; nothing for an empty or fully
// transparent image.
std::optional<QColor> averageColor(const QImage& image);
// The accent colour: the average made more vivid and bright, or white for greyish art.
QColor accent(const QImage& image);
// Strict standard Base64: any character outside the alphabet (line breaks included)
// fails the decoding.
std::optional<QByteArray> decodeBase64(const QString& text);

} // namespace ArtworkColor

} // namespace velmora
