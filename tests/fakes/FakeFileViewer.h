#pragma once

#include "platform/FileViewer.h"

#include <vector>

namespace velmora::test {

class FakeFileViewer final : public FileViewer {
public:
    std::vector<QList<QUrl>> revealed;
    // What each reveal is told back, in order, once the test answers.
    std::vector<std::function<void(bool)>> pendingShown;
    void activateFileViewerSelecting(const QList<QUrl>& urls,
                                     std::function<void(bool)> shown = {}) override {
        revealed.push_back(urls);
        pendingShown.push_back(std::move(shown));
    }
};

} // namespace velmora::test
