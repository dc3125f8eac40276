// Previews shelf files in the shared preview panel, which pages through the list given.
#pragma once

#include "shelf/QuickLookPanel.h"

#include <QList>
#include <QUrl>

namespace velmora {

class QuickLookPreview final : public QuickLookDataSource {
public:
    // The one instance, made on first use.
    static QuickLookPreview& shared();

    // Shows the panel paging through `urls`, starting at `index` clamped to the list.
    // An empty list does nothing.
    void show(const QList<QUrl>& urls, int index);

    const QList<QUrl>& urls() const { return m_urls; }

    int numberOfPreviewItems() const override { return int(m_urls.size()); }
    QUrl previewItemAt(int index) const override { return m_urls.at(index); }

private:
    QuickLookPreview() = default;
    QList<QUrl> m_urls;
};

} // namespace velmora
