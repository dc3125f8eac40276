// Decoding images that come from outside with limits on size and memory.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace velmora {

// Images above this many pixels are refused before any pixel is decoded: their full
// decode alone would take more than 256 MB.
inline constexpr qint64 maximumImagePixels = 64LL * 1000 * 1000;

// The image in the file, scaled down (keeping its aspect ratio) to fit `box` when it is
// larger; a null image when the file is no image, cannot be read or is too large.
// Safe on any thread.
QImage decodeBoundedImage(const QString& path, QSize box);
// The same for image bytes; an invalid `box` keeps the image's own size.
QImage decodeBoundedImage(const QByteArray& bytes, QSize box = {});

} // namespace velmora
