// How files reach the shelf: drops, pastes and the archives compression makes.
#include "shelf/ShelfStore.h"

#include "core/MainThread.h"
#include "platform/LocalFile.h"
#include "shelf/PastedContent.h"
#include "shelf/ShelfStorage.h"

#include <QFileInfo>
#include <QMimeData>

#include <set>

namespace velmora {

// Puts local, existing files that aren't on the shelf yet in front of the current items. Paths are
// compared in standardized form, so two spellings of one path count as the same file. With a on
// the shelf, adding b, a, c gives b, c, a. If nothing new remains, the method returns without
// touching the list or saving.
void ShelfStore::add(const QList<QUrl>& urls, bool owned) {
    std::set<QString> onShelf;
    for (const ShelfItem& item : m_items.peek())
        onShelf.insert(standardizedPath(item.url));
    std::vector<ShelfItem> added;
    for (const QUrl& url : urls) {
        const std::optional<QString> path = localFilePath(url);
        if (!path || !QFileInfo::exists(*path) || onShelf.contains(standardizedPath(url))) continue;
        added.push_back({QUuid::createUuid(), url, owned});
    }
    if (added.empty()) return;
    // Copied, not moved, because the new items are still needed below for the hidden entries and
    // the thumbnails.
    std::vector<ShelfItem> items = added;
    items.insert(items.end(), m_items.peek().begin(), m_items.peek().end());
    m_items.set(std::move(items));
    adoptHidden(added);
    for (const ShelfItem& item : added)
        loadThumbnail(item);
    save();
}

// Drops the hidden stored entries that point at a file just added, so that file isn't held in both
// lists. An entry whose bookmark doesn't resolve stays hidden.
void ShelfStore::adoptHidden(const std::vector<ShelfItem>& added) {
    std::set<QString> paths;
    for (const ShelfItem& item : added)
        paths.insert(standardizedPath(item.url));
    std::erase_if(m_hidden, [&](const ShelfStoredList::Stored& stored) {
        const std::expected<QUrl, BookmarkError> url =
            m_platform.bookmarks->resolve(stored.bookmark);
        return url && paths.contains(standardizedPath(*url));
    });
}

void ShelfStore::add(const std::vector<ItemProvider>& providers) {
    std::weak_ptr<int> alive = m_life;
    for (const ItemProvider& provider : providers) {
        // The worker gets its own copy of the storage location and doesn't touch the store's
        // members; `this` is only passed through to the main thread.
        m_loader->async([this, alive, provider, storage = m_storage] {
            std::optional<QUrl> url = provider.fileURL;
            // A provider with a file URL is shelved in place. Otherwise its first registered type
            // is copied into storage, and the shelf owns that copy.
            const bool owned = !url;
            if (!url && !provider.registeredTypes.isEmpty()) {
                provider.loadFileRepresentation(
                    provider.registeredTypes.first(), [&](const QString& path) {
                        url = ShelfStorage::copyIntoStorage(path, storage, provider.suggestedName);
                    });
            }
            if (!url) return;
            // The item list is changed on the main thread only. The life token is tested there
            // too, just before `this` is used, as the store may have gone while the file was
            // loading.
            postToMain([this, alive, url = *url, owned] {
                if (!alive.expired()) add(QList<QUrl>{url}, owned);
            });
        });
    }
}

// The first kind that yields something wins: files, then an image, a link and last plain text.
// Files are shelved where they are; the rest is written to storage first and owned. Returns true
// for files even when all of them were on the shelf already.
bool ShelfStore::addFromPasteboard(const QMimeData& pasteboard) {
    const QList<QUrl> files = PastedContent::files(pasteboard);
    if (!files.isEmpty()) {
        add(files, false);
        return true;
    }
    std::optional<PastedContent::File> file = PastedContent::image(pasteboard);
    if (!file) file = PastedContent::link(pasteboard);
    if (!file) file = PastedContent::text(pasteboard);
    if (!file || !file->data) return false;
    const std::optional<QUrl> written = ShelfStorage::write(*file->data, file->name, m_storage);
    if (!written) return false;
    add(QList<QUrl>{*written}, true);
    return true;
}

// Returns the trimmed text if the whole of it is one web link. Inner white space rejects it, so a
// sentence containing a link is not a link.
std::optional<QString> ShelfStore::webLink(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() ||
        std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    // The scheme must be written in lower case; QUrl would lower it for us.
    if (!trimmed.startsWith(QLatin1String("https:")) && !trimmed.startsWith(QLatin1String("http:")))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    // A bare "http:" passes the prefix test but has no host, so it is turned down here.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return trimmed;
}

} // namespace velmora
