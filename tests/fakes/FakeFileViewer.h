#pragma once

#include "platform/FileViewer.h"

#include <vector>

namespace velmora::test {

class FakeFileViewer final : public FileViewer {
public:
    std::vector<QList<QUrl>> revealed;
    void activateFileViewerSelecting(const QList<QUrl>& urls) override { revealed.push_back(urls); }
};

} // namespace velmora::test
