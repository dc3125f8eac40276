#include "platform/linux/DesktopEntryIcons.h"

#include "core/BoundedRead.h"
#include "platform/BoundedImage.h"
#include "platform/linux/DesktopEntryFile.h"
#include "platform/linux/IconTheme.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QRegularExpression>
#include <QStandardPaths>

namespace velmora {

namespace {

// Entries and icons are other programs' files, read on the interface thread: only regular
// files, and only so much of them (an entry is a few kilobytes, an icon rarely a megabyte).
constexpr qint64 largestEntry = 256 * 1024;
constexpr qint64 largestIcon = 16 * mebibyte;

// The value of "Icon" in the [Desktop Entry] group, or empty.
QString iconName(const QString& desktopFile) {
    for (const auto& [key, value] :
         desktopEntryGroup(desktopFile, largestEntry).value_or(DesktopEntryGroup()))
        if (key == u"Icon") return value;
    return {};
}

QStringList listOf(const QString& value) {
    QStringList items;
    for (const QString& item : value.split(u',', Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty()) items << item.trimmed();
    return items;
}

} // namespace

// The theme's own folders first, then those of the themes it inherits, then hicolor; in
// each, the folder whose size comes nearest the size wanted (scalable ones count as
// that size), then the pixmaps folder. Only index files are read on the way.
std::optional<QString> DesktopEntryIcons::themedIconFile(const QString& name, int size) {
    if (!isPlainIdentifier(name)) return std::nullopt;
    static const QStringList extensions{QStringLiteral(".png"), QStringLiteral(".svg"),
                                        QStringLiteral(".xpm")};
    const QStringList bases = iconThemeFolders();
    QStringList themes;
    if (!QIcon::themeName().isEmpty()) themes << QIcon::themeName();
    for (qsizetype i = 0; i < themes.size() || !themes.contains(u"hicolor"_qs); ++i) {
        if (i == themes.size()) themes << QStringLiteral("hicolor");
        if (i >= 16) break;
        const QString theme = themes[i];
        std::optional<QString> best;
        int bestDistance = 0;
        for (const QString& base : bases) {
            const QString folder = base + u'/' + theme;
            const auto index =
                desktopFileGroups(folder + QStringLiteral("/index.theme"), largestEntry)
                    .value_or(QHash<QString, DesktopEntryGroup>());
            const DesktopEntryGroup main = index.value(QStringLiteral("Icon Theme"));
            if (main.isEmpty()) continue;
            for (const QString& inherited : listOf(valueOf(main, u"Inherits")))
                if (!themes.contains(inherited)) themes << inherited;
            const QStringList directories = listOf(valueOf(main, u"Directories")) +
                                            listOf(valueOf(main, u"ScaledDirectories"));
            for (const QString& directory : directories) {
                const DesktopEntryGroup keys = index.value(directory);
                const int scale = std::max(1, valueOf(keys, u"Scale").toInt());
                const bool scalable = valueOf(keys, u"Type") == u"Scalable";
                const int pixels = scalable ? size : valueOf(keys, u"Size").toInt() * scale;
                if (pixels <= 0) continue;
                const int distance = std::abs(pixels - size);
                if (best && distance >= bestDistance) continue;
                for (const QString& extension : extensions) {
                    const QString path = folder + u'/' + directory + u'/' + name + extension;
                    if (QFileInfo::exists(path)) {
                        best = path;
                        bestDistance = distance;
                        break;
                    }
                }
            }
        }
        if (best) return best;
    }
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        for (const QString& extension : extensions) {
            const QString path = data + QStringLiteral("/pixmaps/") + name + extension;
            if (QFileInfo::exists(path)) return path;
        }
    return std::nullopt;
}

namespace {

SharedImage imageFrom(QImage image) {
    if (image.isNull()) return nullptr;
    return std::make_shared<const QImage>(std::move(image));
}

} // namespace

bool DesktopEntryIcons::isPlainIdentifier(const QString& identifier) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    return plain.match(identifier).hasMatch();
}

std::optional<QString> DesktopEntryIcons::applicationPath(const QString& bundleIdentifier) {
    if (!isPlainIdentifier(bundleIdentifier)) return std::nullopt;
    for (const QString& name : {bundleIdentifier, bundleIdentifier.toLower()}) {
        const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                    name + QStringLiteral(".desktop"));
        if (!path.isEmpty()) return path;
    }
    return std::nullopt;
}

SharedImage DesktopEntryIcons::icon(const QString& path) {
    const QString name = iconName(path);
    if (name.isEmpty()) return nullptr;
    // A name is looked up in the icon themes here rather than by QIcon, which opens
    // whatever file it finds (a FIFO there held the interface thread) and decodes it
    // whole: icon folders in the home folder are anybody's to fill.
    const std::optional<QString> file =
        name.startsWith(u'/') ? std::optional(name) : themedIconFile(name, iconSize);
    if (!file) return nullptr;
    QFile opened;
    if (!openRegularFile(opened, *file)) return nullptr;
    const auto bytes = readBounded(opened, largestIcon);
    if (!bytes) return nullptr;
    // A small file can hold a huge picture: its size is read first, and it is kept at
    // the size the icon is shown at.
    return imageFrom(decodeBoundedImage(*bytes, QSize(iconSize, iconSize)));
}

DesktopEntryIcons& DesktopEntryIcons::shared() {
    static DesktopEntryIcons icons;
    return icons;
}

} // namespace velmora
