/*
 * Hands a list of URLs to the shared panel and brings it up.
 */
#include "shelf/QuickLookPreview.h"

namespace velmora {

QuickLookPreview& QuickLookPreview::shared() {
    static QuickLookPreview preview;
    return preview;
}

void QuickLookPreview::show(const QList<QUrl>& urls, int index) {
    if (urls.isEmpty()) return;
    QuickLookPanel* panel = QuickLookPanel::shared();
    if (!panel) return;
    m_urls = urls;
    // The list is already replaced here, because reloadData() reads it through this source at
    // once.
    panel->setDataSource(this);
    panel->reloadData();
    panel->setCurrentPreviewItemIndex(std::clamp(index, 0, int(urls.size()) - 1));
    panel->makeKeyAndOrderFront();
}

} // namespace velmora
