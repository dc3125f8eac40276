/*
 * Shows files selected in the desktop's file manager through an asynchronous D-Bus call and, if
 * the bus is down or the call fails, opens their parent folders through a replaceable opener. The
 * request either ends at once or hands its data to a reply handler, which decides whether the
 * fallback runs. The caller's callback is optional on each path.
 */
#include "platform/linux/FreedesktopFileViewer.h"

#include "core/MainThread.h"
#include "platform/LocalFile.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace velmora {

FreedesktopFileViewer::FreedesktopFileViewer(QDBusConnection bus,
                                             std::function<bool(const QUrl&)> openFolder)
    : m_bus(std::move(bus))
    , m_openFolder(std::move(openFolder)) {}

std::function<bool(const QUrl&)> FreedesktopFileViewer::defaultOpenFolder() {
    return [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
}

void FreedesktopFileViewer::activateFileViewerSelecting(const QList<QUrl>& urls,
                                                        std::function<void(bool shown)> shown) {
    if (urls.isEmpty()) {
        if (shown) postToMain([shown] { shown(false); });
        return;
    }
    // With no bus the folders are opened during this call; only the answer is posted.
    if (!m_bus.isConnected()) {
        const bool opened = openFolders(urls, m_openFolder);
        if (shown) postToMain([shown, opened] { shown(opened); });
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
    // The handler holds copies and no `this`, so a reply may arrive after the viewer is destroyed.
    // The watcher has no parent and must delete itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [urls, openFolder = m_openFolder, shown](QDBusPendingCallWatcher* w) {
                         const bool opened = !w->isError() || openFolders(urls, openFolder);
                         if (shown) shown(opened);
                         w->deleteLater();
                     });
}

bool FreedesktopFileViewer::openFolders(const QList<QUrl>& urls,
                                        const std::function<bool(const QUrl&)>& openFolder) {
    QStringList opened;
    bool anyOpened = false;
    for (const QUrl& url : urls) {
        const std::optional<QString> path = localFilePath(url);
        if (!path) continue;
        // Several files in one folder open it once: /a/x and /a/y both give /a. URLs without a
        // local path are skipped.
        const QString folder = QFileInfo(standardizedPath(url)).path();
        if (opened.contains(folder)) continue;
        // Noted before opening, so a folder that fails is not tried again for the next file.
        opened << folder;
        if (openFolder(QUrl::fromLocalFile(folder))) anyOpened = true;
    }
    return anyOpened;
}

} // namespace velmora
