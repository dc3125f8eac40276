// Shows files in the desktop's file manager.
#pragma once

#include <QList>
#include <QUrl>

#include <functional>

namespace velmora {

class FileViewer {
public:
    virtual ~FileViewer() = default;
    // Opens a file-manager window with these files selected. `shown`, when given, is
    // called later on the main thread with whether a file manager (or, failing that, a
    // window of the folders) was opened.
    virtual void activateFileViewerSelecting(const QList<QUrl>& urls,
                                             std::function<void(bool shown)> shown = {}) = 0;
};

} // namespace velmora
