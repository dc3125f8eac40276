#pragma once

#include <QByteArray>

namespace velmora::test {

// The start of a PNG file that claims `width` x `height` pixels: the signature and a
// valid IHDR chunk, no pixel data. Enough for a reader to learn the size.
inline QByteArray hugePngHeader(quint32 width = 25000, quint32 height = 20000) {
    auto be32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xffffffffu;
        for (char c : bytes) {
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // 8-bit RGBA, deflate, no filter method extras, no interlace.
    const QByteArray ihdr =
        "IHDR" + be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr));
}

} // namespace velmora::test
