/*
 * Gives Qt a usable icon theme when its current one is empty or the bare fallback. The candidate
 * folders are searched for a theme whose index lists icon folders, and the result is set globally
 * on QIcon, so later icon lookups use it.
 */
#include "platform/linux/IconTheme.h"

#include "core/BoundedRead.h"
#include "core/Log.h"
#include "platform/linux/DesktopEntryFile.h"

#include <QDir>
#include <QIcon>
#include <QStandardPaths>

#include <optional>

namespace velmora {

namespace {

const QString preferredTheme = QStringLiteral("Adwaita");
const QString baseTheme = QStringLiteral("hicolor");

// A theme of icons, not of cursors only: its index lists the folders its icons are in.
bool holdsIcons(const QString& folder, const QString& theme) {
    const auto index =
        desktopFileGroups(QDir(folder).filePath(theme + QStringLiteral("/index.theme")), mebibyte);
    return index && !valueOf(index->value(QStringLiteral("Icon Theme")), u"Directories").isEmpty();
}

struct Found {
    QString theme;
    QString folder;
};

// The preferred theme is looked for in every folder first, so it wins from the last folder over
// another theme in the first.
std::optional<Found> installedTheme(const QStringList& folders) {
    for (const QString& folder : folders)
        if (holdsIcons(folder, preferredTheme)) return Found{preferredTheme, folder};
    std::optional<Found> first;
    for (const QString& folder : folders) {
        for (const QString& theme : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // The name is compared before the index is read, to spare needless reads. With "Beta"
            // in the first folder and "Alpha" in the second, "Alpha" wins; of two equal names, the
            // earlier folder's stays.
            if (theme == baseTheme || (first && theme >= first->theme)) continue;
            if (holdsIcons(folder, theme)) first = Found{theme, folder};
        }
    }
    return first;
}

} // namespace

QStringList iconThemeFolders() {
    QStringList folders;
    // Paths starting with a colon are Qt resources, not folders on disk.
    for (const QString& path : QIcon::themeSearchPaths())
        if (!path.startsWith(':')) folders << path;
    folders << QDir::home().filePath(QStringLiteral(".icons"));
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir(data).filePath(QStringLiteral("icons"));
    folders.removeDuplicates();
    return folders;
}

QString useInstalledIconTheme(const QStringList& folders) {
    const QString named = QIcon::themeName();
    if (!named.isEmpty() && named != baseTheme) return named;
    const std::optional<Found> found = installedTheme(folders);
    // With nothing suitable installed, Qt's settings stay untouched.
    if (!found) return named;
    QStringList searched = QIcon::themeSearchPaths();
    // The search path is set before the theme name, so Qt can find the theme when it is named.
    if (!searched.contains(found->folder)) {
        searched.prepend(found->folder);
        QIcon::setThemeSearchPaths(searched);
    }
    QIcon::setThemeName(found->theme);
    qCInfo(lcApp).noquote()
        << QStringLiteral("The desktop names no icon theme; using %1").arg(found->theme);
    return found->theme;
}

} // namespace velmora
