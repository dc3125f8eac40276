#include "platform/linux/DesktopEntryIcons.h"

#include <QFile>
#include <QIcon>
#include <QRegularExpression>
#include <QStandardPaths>

namespace velmora {

namespace {

// The value of "Icon" in the [Desktop Entry] group, or empty.
QString iconName(const QString& desktopFile) {
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed() == QStringLiteral("Icon"))
            return line.mid(equals + 1).trimmed();
    }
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
    if (name.startsWith(u'/')) return imageFrom(QImage(name));
    const QIcon themed = QIcon::fromTheme(name);
    if (themed.isNull()) return nullptr;
    return imageFrom(themed.pixmap(iconSize, iconSize).toImage());
}

DesktopEntryIcons& DesktopEntryIcons::shared() {
    static DesktopEntryIcons icons;
    return icons;
}

} // namespace velmora
