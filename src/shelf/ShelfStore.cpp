/*
 * Keeps the shelf's list in memory and in the preferences in step. Construction decodes the stored
 * list, resolves each bookmark to a file, publishes the items and writes the outcome back; removal
 * deletes owned copies and saves again. Entries that cannot be shown now are carried in m_hidden
 * through every save, and a list with unreadable parts is set aside before it is overwritten.
 * Copies made for sending have a journal of their own, swept at the end of restore() and by a
 * timer, and checked against the shelf and the set-aside list before anything is deleted.
 * Thumbnails arrive later and are matched by item id.
 */
#include "shelf/ShelfStore.h"

#include "core/Log.h"
#include "core/MainThread.h"
#include "core/SafeRemoval.h"
#include "platform/LocalFile.h"
#include "shelf/AirDropSession.h"
#include "shelf/ShelfStorage.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardPaths>

#include <set>

namespace velmora {

ShelfStore::ShelfStore(PreferenceDomain& defaults, std::optional<QString> storage,
                       ShelfPlatform platform)
    : m_defaults(defaults)
    , m_storage(storage.value_or(defaultStorage()))
    , m_platform(std::move(platform))
    , m_loader(std::make_unique<SerialQueue>(QStringLiteral("com.tarrow.velmora.shelf"))) {
    // Must come before restore(), which reads the clock when it sweeps the sent copies.
    if (!m_platform.clock) m_platform.clock = &SystemClock::shared();
    // Copies a compression that was cut short (a crash, a kill) left behind. They are
    // listed now and removed on a thread of their own, so however much there is the start
    // does not wait for it; a compression started meanwhile makes a new folder there,
    // which is not on the list. As compressing itself, this never reaches through a link
    // in place of the folder, nor into another user's folder.
    const auto sayLeft = [](const RemovalProblem& problem) {
        qCWarning(lcShelf).noquote() << "What an interrupted compression left was not removed:"
                                     << redacted(problem.path) << "(" + problem.reason + ")";
    };
    if (auto left = FolderContents::of(stagingFolder()); !left)
        sayLeft(left.error());
    else if (!left->isEmpty())
        m_stagingSweep = std::jthread(
            [left = std::move(*left), sayLeft](std::stop_token stop) mutable {
                // A removal cut short because the store is going away is no problem to report.
                if (auto removed = left.remove(stop); !removed && !stop.stop_requested())
                    sayLeft(removed.error());
            });
    restore();
    // Without a sharing service both flags stay false.
    if (m_platform.sharing) {
        m_offersAirDrop.set(m_platform.sharing->offersAirDrop());
        m_offersSharePicker.set(m_platform.sharing->offersSharePicker());
        m_platform.sharing->onChanged = [this] {
            m_offersAirDrop.set(m_platform.sharing->offersAirDrop());
            m_offersSharePicker.set(m_platform.sharing->offersSharePicker());
        };
    }
}

ShelfStore::~ShelfStore() {
    // The callback captures `this`, and the service is shared, so it may outlive the store.
    if (m_platform.sharing) m_platform.sharing->onChanged = nullptr;
}

QString ShelfStore::stagingFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Velmora/Compressing");
}

QString ShelfStore::defaultStorage() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Velmora/Shelf");
}

void ShelfStore::restore() {
    const QVariant raw = m_defaults.object(QString::fromLatin1(itemsKey));
    // The raw value is read first to tell "nothing stored" from "stored but not readable as data";
    // only the latter is set aside.
    if (raw.isValid()) {
        const std::optional<QByteArray> data = m_defaults.data(QString::fromLatin1(itemsKey));
        const std::optional<ShelfStoredList> list =
            data ? ShelfStoredList::decode(*data) : std::nullopt;
        if (list) {
            bool unreadable = list->skipped > 0;
            const std::vector<ShelfItem> kept = resolve(list->entries, unreadable);
            // Has to happen before save() below, which replaces the stored list with only the
            // entries that were understood.
            if (unreadable) setAside(raw);
            m_items.set(kept);
            for (const ShelfItem& item : kept)
                loadThumbnail(item);
            save();
        } else {
            // No save here: the old value also stays under itemsKey until the next change to the
            // shelf writes a new list.
            setAside(raw);
        }
    }
    // Nothing else in the storage folder is deleted here: a folder the list no longer
    // refers to may hold the user's renamed or moved file.
    removeExpiredSentCopies();
}

void ShelfStore::rememberSentCopies(const QList<QUrl>& copies) {
    if (copies.isEmpty()) return;
    QVariantList journal =
        m_defaults.array(QString::fromLatin1(sentCopiesKey)).value_or(QVariantList());
    // One time for the whole batch, so its copies expire together.
    const QDateTime now = m_platform.clock->now();
    for (const QUrl& copy : copies)
        journal << QVariantMap{{QStringLiteral("path"), copy.toLocalFile()},
                               {QStringLiteral("sent"), now}};
    m_defaults.set(journal, QString::fromLatin1(sentCopiesKey));
    // Every earlier copy is older than this one, so its day is up by then too.
    if (m_platform.scheduler)
        m_sentCopyCleanup = m_platform.scheduler->after(seconds(double(sentCopyLifetime)),
                                                        [this] { removeExpiredSentCopies(); });
}

// Rebuilds the journal: a record put into `remaining` is looked at again next time, and one that
// is passed over is forgotten. It relies on m_items being filled already, since a copy on the
// shelf must not be deleted.
void ShelfStore::removeExpiredSentCopies() {
    QStringList onShelf;
    for (const ShelfItem& item : m_items.peek())
        onShelf << standardizedPath(item.url);
    const QString key = QString::fromLatin1(sentCopiesKey);
    const std::optional<QVariantList> journal = m_defaults.array(key);
    if (!journal) return;
    // Without a readable set-aside list, any copy might be on it: all wait for later.
    const std::optional<QStringList> setAside = setAsidePaths();
    const QDateTime now = m_platform.clock->now();
    QVariantList remaining;
    for (const QVariant& entry : *journal) {
        const QVariantMap record = entry.toMap();
        const QVariant path = record.value(QStringLiteral("path"));
        const QVariant sent = record.value(QStringLiteral("sent"));
        // A record that cannot be read names nothing that could be deleted.
        if (entry.typeId() != QMetaType::QVariantMap || path.typeId() != QMetaType::QString ||
            sent.typeId() != QMetaType::QDateTime || path.toString().isEmpty())
            continue;
        // Matching is by folder, so a copy renamed within its folder still counts as listed. The
        // added slash keeps /s/U1 from matching /s/U10.
        const QString file = QDir::cleanPath(path.toString());
        const QString folder = QFileInfo(file).path();
        const auto inFolder = [&](const QString& listed) {
            return listed.startsWith(folder + QLatin1Char('/'));
        };
        // A copy that joined a list is a shelf file now: only removing it deletes it.
        if (std::any_of(onShelf.begin(), onShelf.end(), inFolder)) continue;
        // A copy sent at 10:00:00 is 86399 seconds old at 09:59:59 the next day and is kept; one
        // second later it reaches 86400 and is due. If the clock was set back, the age is negative
        // and the copy waits.
        if (!setAside || sent.toDateTime().secsTo(now) < sentCopyLifetime) {
            remaining << entry;
            continue;
        }
        if (std::any_of(setAside->begin(), setAside->end(), inFolder)) continue;
        // The record leaves the journal either way, so a folder kept here is not tried again.
        if (ShelfStorage::removeWrittenCopy(file, m_storage))
            qCInfo(lcShelf) << "A copy made for sending a day ago was deleted:" << redacted(file);
        else
            qCInfo(lcShelf) << "A copy made for sending is kept: its folder holds other files"
                            << redacted(folder);
    }
    // Avoids a preference write when no record was dropped.
    if (remaining == *journal) return;
    if (remaining.isEmpty())
        m_defaults.removeObject(key);
    else
        m_defaults.set(remaining, key);
}

std::optional<QStringList> ShelfStore::setAsidePaths() const {
    const QVariant raw = m_defaults.object(QString::fromLatin1(unreadableItemsKey));
    if (!raw.isValid()) return QStringList();
    const std::optional<QByteArray> data = m_defaults.data(QString::fromLatin1(unreadableItemsKey));
    const std::optional<ShelfStoredList> list =
        data ? ShelfStoredList::decode(*data) : std::nullopt;
    // One skipped element is enough to give up, as it might name the very copy about to be
    // deleted. An empty list would wrongly say that nothing is referred to.
    if (!list || list->skipped > 0) return std::nullopt;
    QStringList paths;
    for (const ShelfStoredList::Stored& stored : list->entries) {
        const std::expected<QUrl, BookmarkError> url =
            m_platform.bookmarks->resolve(stored.bookmark);
        // Any error counts here, an unmounted volume included: the path is unknown.
        if (!url) return std::nullopt;
        paths << standardizedPath(*url);
    }
    return paths;
}

std::vector<ShelfItem> ShelfStore::resolve(const std::vector<ShelfStoredList::Stored>& entries,
                                           bool& unreadable) {
    std::vector<ShelfItem> kept;
    for (const ShelfStoredList::Stored& stored : entries) {
        const std::expected<QUrl, BookmarkError> url =
            m_platform.bookmarks->resolve(stored.bookmark);
        if (!url) {
            // An unmounted volume may come back, so its entry is held for save() to write again.
            // Other errors only raise the flag, and restore() then sets the whole stored value
            // aside.
            if (url.error() == BookmarkError::volumeUnavailable)
                m_hidden.push_back(stored);
            else
                unreadable = true;
            continue;
        }
        const std::optional<QString> path = localFilePath(*url);
        // The bookmark was readable, so this does not set `unreadable`; the entry disappears with
        // the next save.
        if (!path || !QFileInfo::exists(*path)) {
            qCInfo(lcShelf) << "A shelf file is no longer where it was (renamed, moved or"
                            << "deleted) and leaves the shelf; nothing is deleted:"
                            << redacted(path.value_or(url->toString()));
            continue;
        }
        // Ids are not stored: each start gives an item a new one. The stored bookmark is kept
        // under it as the fallback for bookmark().
        kept.push_back({QUuid::createUuid(), *url, stored.owned});
        m_bookmarks[kept.back().id] = stored.bookmark;
    }
    return kept;
}

void ShelfStore::setAside(const QVariant& unreadable) {
    qCWarning(lcShelf) << "The stored shelf list could not be read in full; it is kept as"
                       << unreadableItemsKey;
    // The value is stored whole, readable entries included, which lets setAsidePaths() find the
    // copies it refers to.
    m_defaults.set(unreadable, QString::fromLatin1(unreadableItemsKey));
}

std::optional<QByteArray> ShelfStore::bookmark(const ShelfItem& item) {
    // A new bookmark is preferred and replaces the remembered one. With neither, save() writes the
    // list without this item.
    if (std::optional<QByteArray> data = m_platform.bookmarks->bookmarkData(item.url)) {
        m_bookmarks[item.id] = *data;
        return data;
    }
    const auto last = m_bookmarks.find(item.id);
    if (last == m_bookmarks.end()) return std::nullopt;
    return last->second;
}

void ShelfStore::save() {
    std::vector<ShelfStoredList::Stored> entries;
    for (const ShelfItem& item : m_items.peek()) {
        if (std::optional<QByteArray> data = bookmark(item))
            entries.push_back({*data, item.isOwnedCopy});
    }
    // Hidden entries go last: a stored A, H, B with H hidden is written back as A, B, H.
    entries.insert(entries.end(), m_hidden.begin(), m_hidden.end());
    m_defaults.set(ShelfStoredList::encode(entries), QString::fromLatin1(itemsKey));
}

void ShelfStore::remove(const std::vector<ShelfItem>& items) {
    std::set<QUuid> ids;
    for (const ShelfItem& item : items)
        ids.insert(item.id);
    std::vector<ShelfItem> remaining;
    for (const ShelfItem& item : m_items.peek()) {
        if (!ids.contains(item.id)) {
            remaining.push_back(item);
            continue;
        }
        // Ownership is taken from the shelf's own record, not the caller's, and an item no longer
        // on the shelf deletes nothing.
        if (item.isOwnedCopy) ShelfStorage::removeOwnedFolder(item.url, m_storage);
    }
    m_items.set(remaining);
    for (const QUuid& id : ids) {
        m_bookmarks.erase(id);
        // The map is copied and set again only if there is something to erase.
        if (m_thumbnails.peek().contains(id)) {
            auto thumbnails = m_thumbnails.peek();
            thumbnails.erase(id);
            m_thumbnails.set(std::move(thumbnails));
        }
    }
    save();
}

void ShelfStore::loadThumbnail(const ShelfItem& item) {
    const QString path = localFilePath(item.url).value_or(QString());
    auto thumbnails = m_thumbnails.peek();
    // The file type's icon stands in until a real thumbnail arrives, and stays if none does.
    thumbnails[item.id] = m_platform.thumbnails->icon(path);
    m_thumbnails.set(std::move(thumbnails));

    const double scale = m_platform.thumbnails->mainScreenScale().value_or(2.0);
    // Expires with the store, so a late answer can tell that `this` is gone.
    std::weak_ptr<int> alive = m_life;
    const QUuid id = item.id;
    m_platform.thumbnails->requestThumbnail(
        item.url, QSize(thumbnailPoints, thumbnailPoints), scale, [this, alive, id](QImage image) {
            if (image.isNull()) return;
            // The check and the update run together on the main thread, where the store is used.
            postToMain([this, alive, id, image = std::move(image)] {
                if (alive.expired()) return;
                const auto& items = m_items.peek();
                // The item may have been removed meanwhile; its image would then stay in the map,
                // as remove() has already cleaned up.
                if (std::none_of(items.begin(), items.end(),
                                 [&](const ShelfItem& i) { return i.id == id; }))
                    return;
                // Read afresh, since other thumbnails may have arrived after the request.
                auto thumbnails = m_thumbnails.peek();
                thumbnails[id] = image;
                m_thumbnails.set(std::move(thumbnails));
            });
        });
}

void ShelfStore::copyToPasteboard(const std::vector<ShelfItem>& items,
                                  QClipboard& pasteboard) const {
    QList<QUrl> urls;
    for (const ShelfItem& item : items)
        urls << item.url;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    // The clipboard takes ownership of `mime`.
    pasteboard.setMimeData(mime);
}

void ShelfStore::revealInFinder(const std::vector<ShelfItem>& items,
                                std::function<void(bool shown)> shown) const {
    QList<QUrl> urls;
    for (const ShelfItem& item : items)
        urls << item.url;
    m_platform.fileViewer->activateFileViewerSelecting(urls, std::move(shown));
}

void ShelfStore::open(const ShelfItem& item) const {
    if (m_platform.opener) m_platform.opener->open(item.url);
}

QImage ShelfStore::icon(const ShelfItem& item) const {
    return m_platform.thumbnails->icon(localFilePath(item.url).value_or(QString()));
}

} // namespace velmora
