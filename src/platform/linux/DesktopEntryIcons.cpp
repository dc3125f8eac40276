#include "platform/linux/DesktopEntryIcons.h"

#include "core/BoundedRead.h"
#include "platform/BoundedImage.h"
#include "platform/linux/DesktopEntryFile.h"

#include <QFile>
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
    if (name.startsWith(u'/')) {
        QFile file;
        if (!openRegularFile(file, name)) return nullptr;
        const auto bytes = readBounded(file, largestIcon);
        if (!bytes) return nullptr;
        // A small file can hold a huge picture: its size is read first, and it is kept
        // at the size the icon is shown at.
        return imageFrom(decodeBoundedImage(*bytes, QSize(iconSize, iconSize)));
    }
    const QIcon themed = QIcon::fromTheme(name);
    if (themed.isNull()) return nullptr;
    return imageFrom(themed.pixmap(iconSize, iconSize).toImage());
}

DesktopEntryIcons& DesktopEntryIcons::shared() {
    static DesktopEntryIcons icons;
    return icons;
}

} // namespace velmora
