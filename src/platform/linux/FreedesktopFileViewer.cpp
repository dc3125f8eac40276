#include "platform/linux/FreedesktopFileViewer.h"

#include "platform/LocalFile.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace velmora {

FreedesktopFileViewer::FreedesktopFileViewer(QDBusConnection bus,
                                             std::function<void(const QUrl&)> openFolder)
    : m_bus(std::move(bus))
    , m_openFolder(std::move(openFolder)) {}

std::function<void(const QUrl&)> FreedesktopFileViewer::defaultOpenFolder() {
    return [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
}

void FreedesktopFileViewer::activateFileViewerSelecting(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    if (!m_bus.isConnected()) {
        openFolders(urls, m_openFolder);
        return;
    }
    QStringList uris;
    for (const QUrl& url : urls)
        uris << url.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [urls, openFolder = m_openFolder](QDBusPendingCallWatcher* w) {
                         if (w->isError()) openFolders(urls, openFolder);
                         w->deleteLater();
                     });
}

void FreedesktopFileViewer::openFolders(const QList<QUrl>& urls,
                                        const std::function<void(const QUrl&)>& openFolder) {
    QStringList opened;
    for (const QUrl& url : urls) {
        const std::optional<QString> path = localFilePath(url);
        if (!path) continue;
        const QString folder = QFileInfo(standardizedPath(url)).path();
        if (opened.contains(folder)) continue;
        opened << folder;
        openFolder(QUrl::fromLocalFile(folder));
    }
}

} // namespace velmora
