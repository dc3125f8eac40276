#include "platform/linux/DesktopEntryAppLocator.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmora {

std::optional<QUrl> DesktopEntryAppLocator::applicationURL(const QString& bundleIdentifier) const {
    // An identifier with a path separator would reach outside the applications folders.
    if (bundleIdentifier.isEmpty() || bundleIdentifier.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                bundleIdentifier + QStringLiteral(".desktop"));
    if (path.isEmpty()) return std::nullopt;
    return QUrl::fromLocalFile(path);
}

QString applicationName(const QUrl& desktopEntry) {
    const QString fallback = QFileInfo(desktopEntry.path()).completeBaseName();
    QFile file(desktopEntry.toLocalFile());
    // Entries are a few kilobytes; anything far larger is not one.
    if (!desktopEntry.isLocalFile() || file.size() > 1 << 20 || !file.open(QIODevice::ReadOnly))
        return fallback;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Name")) continue;
        QString name;
        const QString value = line.mid(equals + 1).trimmed();
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar c = value[i];
            if (c != QLatin1Char('\\') || i + 1 == value.size()) {
                name += c;
                continue;
            }
            const QChar next = value[++i];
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
