#pragma once

#include "platform/FileViewer.h"

#include <QDBusConnection>

#include <functional>

namespace velmora {

// Reveals files through the file manager's org.freedesktop.FileManager1 interface;
// when no file manager answers, opens the folders that hold them instead.
class FreedesktopFileViewer final : public FileViewer {
public:
    explicit FreedesktopFileViewer(
        QDBusConnection bus = QDBusConnection::sessionBus(),
        std::function<void(const QUrl&)> openFolder = defaultOpenFolder());
    void activateFileViewerSelecting(const QList<QUrl>& urls) override;

    static std::function<void(const QUrl&)> defaultOpenFolder();

private:
    static void openFolders(const QList<QUrl>& urls,
                            const std::function<void(const QUrl&)>& openFolder);
    QDBusConnection m_bus;
    std::function<void(const QUrl&)> m_openFolder;
};

} // namespace velmora
