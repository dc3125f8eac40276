/*
 * Reads clipboard data as local files, or as bytes paired with a file name for an image, a link or
 * text. The readers keep no state and do not call one another, so their order of preference is the
 * caller's choice. Each returns an empty list or nullopt when its kind is absent.
 */
#include "shelf/PastedContent.h"

#include "platform/BoundedImage.h"
#include "platform/LocalFile.h"
#include "shelf/ShelfStorage.h"
#include "shelf/ShelfStore.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>

namespace velmora {

namespace {

// The characters XML 1.0 allows: tab, line feed and carriage return pass, but other controls below
// 0x20 do not, even when escaped.
bool isXmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool fitsXml(const QString& text) {
    // Whole code points are needed, as a character above U+FFFF takes two UTF-16 units that would
    // each fail the range check.
    const QList<uint> points = text.toUcs4();
    // A lone surrogate comes out of toUcs4() as U+FFFD: compare lengths to notice it.
    if (QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size()) !=
        text)
        return false;
    return std::all_of(points.begin(), points.end(), [](uint c) { return isXmlCharacter(c); });
}

QImage clipboardImage(const QMimeData& mime) {
    if (mime.hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime.imageData());
        // Multiplied in 64 bits: 50000 by 50000 is 2.5 billion, more than an int holds. An image
        // over the limit ends the search, without trying the encoded formats.
        if (qint64(image.width()) * image.height() <= maximumImagePixels) return image;
        return {};
    }
    for (const QString& format : mime.formats()) {
        // The first format that decodes wins, in the order the source offers them.
        if (format.startsWith(QLatin1String("image/")))
            if (QImage image = decodeBoundedImage(mime.data(format)); !image.isNull()) return image;
    }
    return {};
}

// Only text that is text: QMimeData would also give its URL list as text.
QString plainText(const QMimeData& mime) {
    const bool hasPlain = mime.hasFormat(QStringLiteral("text/plain")) ||
                          mime.hasFormat(QStringLiteral("text/plain;charset=utf-8"));
    return hasPlain ? mime.text() : QString();
}

// The clipboard's URL: the first entry of its URL list that is not a file, as the
// clipboard holds it (parsing would rewrite it: lower-case scheme and host, and more).
std::optional<QString> clipboardURL(const QMimeData& mime) {
    const QString list = QString::fromUtf8(mime.data(QStringLiteral("text/uri-list")));
    for (const QString& line : list.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return, since URL lists end their lines with CR LF.
        const QString entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith(QLatin1Char('#'))) continue; // a comment
        const QUrl url(entry);
        // QUrl lower-cases the scheme, so FILE is caught too.
        if (url.isValid() && url.scheme() != QLatin1String("file")) return entry;
    }
    return std::nullopt;
}

} // namespace

QList<QUrl> PastedContent::files(const QMimeData& mime) {
    QList<QUrl> files;
    for (const QUrl& url : mime.urls()) {
        const std::optional<QString> path = localFilePath(url);
        // Files deleted since they were copied are left out.
        if (path && QFileInfo(*path).exists()) files << url;
    }
    return files;
}

std::optional<PastedContent::File> PastedContent::image(const QMimeData& mime) {
    const QImage image = clipboardImage(mime);
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return File{png, QStringLiteral("Pasted Image.png")};
}

std::optional<PastedContent::File> PastedContent::link(const QMimeData& mime) {
    std::optional<QString> link = clipboardURL(mime);
    // Plain text is considered only when the URL list has no usable entry.
    if (!link) link = ShelfStore::webLink(plainText(mime));
    if (!link) return std::nullopt;
    // A link that XML cannot hold still gives a File, with its name but nullopt passed for the
    // bytes.
    return File{webLocation(*link), webLocationName(*link)};
}

std::optional<PastedContent::File> PastedContent::text(const QMimeData& mime) {
    const QString text = plainText(mime);
    if (text.isEmpty()) return std::nullopt;
    return File{text.toUtf8(), QStringLiteral("Pasted Text.txt")};
}

std::optional<QByteArray> PastedContent::webLocation(const QString& link) {
    // Checked first because escaping handles markup characters such as &, but leaves forbidden
    // control characters in place.
    if (!fitsXml(link)) return std::nullopt;
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n<dict>\n\t<key>URL</key>\n\t<string>") +
        link.toHtmlEscaped() + QStringLiteral("</string>\n</dict>\n</plist>\n");
    return xml.toUtf8();
}

QString PastedContent::webLocationName(const QString& link) {
    const QUrl url(link);
    // The encoded host is plain ASCII even for international names. Host example.com gives
    // example.com.webloc; a link without a usable host gives Link.webloc.
    const std::optional<QString> host =
        url.isValid() ? ShelfStorage::plainFileName(url.host(QUrl::FullyEncoded)) : std::nullopt;
    return host.value_or(QStringLiteral("Link")) + QStringLiteral(".webloc");
}

} // namespace velmora
