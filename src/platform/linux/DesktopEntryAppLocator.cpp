/*
 * Finds an application's desktop entry by identifier, and reads a display name out of an entry.
 * The local file URL from applicationURL() is a form that applicationName() can read.
 */
#include "platform/linux/DesktopEntryAppLocator.h"

#include "platform/linux/DesktopEntryFile.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace velmora {

std::optional<QUrl> DesktopEntryAppLocator::applicationURL(const QString& bundleIdentifier) const {
    // An identifier with a path separator would reach outside the applications folders.
    if (bundleIdentifier.isEmpty() || bundleIdentifier.contains(QLatin1Char('/')))
        return std::nullopt;
    // The first match in the search order wins, so a user's own entry hides a system-wide one.
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                bundleIdentifier + QStringLiteral(".desktop"));
    if (path.isEmpty()) return std::nullopt;
    return QUrl::fromLocalFile(path);
}

QString applicationName(const QUrl& desktopEntry) {
    // Only the last suffix goes: "org.gnome.Calendar.desktop" gives "org.gnome.Calendar".
    const QString fallback = QFileInfo(desktopEntry.path()).completeBaseName();
    if (!desktopEntry.isLocalFile()) return fallback;
    // Entries are a few kilobytes; anything far larger is not one.
    const auto group = desktopEntryGroup(desktopEntry.toLocalFile(), 1 << 20);
    // An unreadable file counts as an empty group and ends at the fallback. The key must match
    // exactly, so translated ones such as "Name[de]" are passed over.
    for (const auto& [key, value] : group.value_or(DesktopEntryGroup())) {
        if (key != u"Name") continue;
        QString name;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar c = value[i];
            if (c != QLatin1Char('\\') || i + 1 == value.size()) {
                name += c;
                continue;
            }
            const QChar next = value[++i];
            // Escaped whitespace becomes a plain space, which keeps the name on one line; a
            // doubled backslash gives a single one. A lone backslash at the end was already kept
            // above.
            name += next == QLatin1Char('s')   ? QLatin1Char(' ')
                    : next == QLatin1Char('n') ? QLatin1Char(' ')
                    : next == QLatin1Char('t') ? QLatin1Char(' ')
                                               : next;
        }
        return name.isEmpty() ? fallback : name;
    }
    return fallback;
}

} // namespace velmora
