/*
 * Both overloads open a reader and share decode(), which checks the image's stated size before any
 * pixel is read.
 */
#include "platform/BoundedImage.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

namespace velmora {

namespace {

QImage decode(QImageReader& reader, QSize box) {
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An unknown size is refused too; the 64-bit product keeps 50000 by 50000 from overflowing
    // int.
    if (!size.isValid() || qint64(size.width()) * size.height() > maximumImagePixels) return {};
    // A 10000 by 10 image in a 100 by 100 box scales to 100 by 0, which expandedTo lifts to 100 by
    // 1.
    if (box.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

} // namespace

QImage decodeBoundedImage(const QString& path, QSize box) {
    // Only regular files: reading a pipe or a device could block for ever.
    if (!QFileInfo(path).isFile()) return {};
    QImageReader reader(path);
    return decode(reader, box);
}

QImage decodeBoundedImage(const QByteArray& bytes, QSize box) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, box);
}

} // namespace velmora
