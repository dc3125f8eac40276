// What a paste onto the shelf takes from the clipboard, in order of preference: files,
// an image, a web link, text.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;

namespace velmora {

struct PastedContent {
    // A file to write into storage; `data` is none when its contents cannot be made
    // (a link that no property list can hold), which ends the paste.
    struct File {
        std::optional<QByteArray> data;
        QString name;
    };

    // Existing local files on the clipboard, in clipboard order.
    static QList<QUrl> files(const QMimeData& mime);
    // "Pasted Image.png" from the clipboard's image (decoded within the size limits).
    static std::optional<File> image(const QMimeData& mime);
    // A web-location file for the clipboard's URL, or for plain text that is a link.
    static std::optional<File> link(const QMimeData& mime);
    // "Pasted Text.txt" with the plain text's UTF-8 bytes, when there is text.
    static std::optional<File> text(const QMimeData& mime);

    // The web-location property list for `link`; none when XML cannot hold the text.
    static std::optional<QByteArray> webLocation(const QString& link);
    // "<host>.webloc", or "Link.webloc" when the link has no host.
    static QString webLocationName(const QString& link);
};

} // namespace velmora
