/*
 * Turns a drop's MIME data into items, and lends an item's bytes out as a file for code that needs
 * a path. Local file URLs take precedence: with at least one, the other formats are ignored.
 * Otherwise every accepted format goes into a single item, as alternative forms of the same
 * content.
 */
#include "shelf/ItemProvider.h"

#include "core/SafeRemoval.h"
#include "platform/LocalFile.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QMimeDatabase>

namespace velmora {

namespace {

// The file name that desktop file managers offer alongside dragged data.
const QString suggestedNameType = QStringLiteral("application/x-kde-suggestedfilename");

bool isDataType(const QString& format) {
    // Refused whatever the MIME database says, so a drop with only remote URLs does not become an
    // item holding the list.
    if (format == QLatin1String("text/uri-list")) return false;
    // Only real MIME types: toolkit-private formats carry no file data.
    return QMimeDatabase().mimeTypeForName(format).isValid();
}

} // namespace

std::vector<ItemProvider> ItemProvider::fromMimeData(const QMimeData& mime) {
    std::vector<ItemProvider> providers;
    for (const QUrl& url : mime.urls()) {
        if (!localFilePath(url)) continue;
        ItemProvider file;
        file.fileURL = url;
        providers.push_back(std::move(file));
    }
    if (!providers.empty()) return providers;
    ItemProvider item;
    for (const QString& format : mime.formats()) {
        if (!isDataType(format)) continue;
        item.registeredTypes << format;
        item.data.insert(format, mime.data(format));
    }
    if (mime.hasFormat(suggestedNameType))
        item.suggestedName = QString::fromUtf8(mime.data(suggestedNameType)).trimmed();
    // A suggested name alone makes no item; the result is then empty.
    if (!item.registeredTypes.isEmpty()) providers.push_back(std::move(item));
    return providers;
}

bool ItemProvider::loadFileRepresentation(
    const QString& type, const std::function<void(const QString& path)>& use) const {
    const auto bytes = data.constFind(type);
    if (bytes == data.constEnd()) return false;
    const TemporaryFolder temporary(QDir::tempPath() + QStringLiteral("/velmora-XXXXXX"));
    if (!temporary.isValid()) return false;
    const QString suffix = QMimeDatabase().mimeTypeForName(type).preferredSuffix();
    // For image/png the name is Dropped Item.png; a type without a preferred suffix gets the bare
    // name.
    const QString name = suffix.isEmpty() ? QStringLiteral("Dropped Item")
                                          : QStringLiteral("Dropped Item.") + suffix;
    QFile file(QDir(temporary.path()).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size()) return false;
    // Closing flushes QFile's buffer, so the callback can read the bytes through the path.
    file.close();
    use(file.fileName());
    return true;
}

} // namespace velmora
