// Shows files in the desktop's file manager.
#pragma once

#include <QList>
#include <QUrl>

namespace velmora {

class FileViewer {
public:
    virtual ~FileViewer() = default;
    // Opens a file-manager window with these files selected.
    virtual void activateFileViewerSelecting(const QList<QUrl>& urls) = 0;
};

} // namespace velmora
