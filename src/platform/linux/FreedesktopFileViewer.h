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
        std::function<bool(const QUrl&)> openFolder = defaultOpenFolder());
    void activateFileViewerSelecting(const QList<QUrl>& urls,
                                     std::function<void(bool shown)> shown = {}) override;

    // Opens a folder with the desktop's handler; false when none could be started.
    static std::function<bool(const QUrl&)> defaultOpenFolder();

private:
    static bool openFolders(const QList<QUrl>& urls,
                            const std::function<bool(const QUrl&)>& openFolder);
    QDBusConnection m_bus;
    std::function<bool(const QUrl&)> m_openFolder;
};

} // namespace velmora
