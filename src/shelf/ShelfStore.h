// The shelf: files waiting on the notch to be dragged out, previewed, compressed or sent.
//
// Each file stays by reference (a bookmark of the user's own file) or as an owned copy
// in the storage folder. The list is kept under "shelfItems" in the preference domain:
// data holding a UTF-8 JSON array, newest first, of {"bookmark": Base64, "owned": Bool}.
// Main thread only. A failed operation changes nothing and shows nothing; only a
// stored list that cannot be read in full is logged (and kept aside).
#pragma once

#include "core/Observable.h"
#include "core/PreferenceDomain.h"
#include "core/SerialQueue.h"
#include "shelf/ItemProvider.h"
#include "shelf/ShelfItem.h"
#include "shelf/ShelfPlatform.h"
#include "shelf/ShelfStoredList.h"

#include <QImage>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QClipboard;
class QMimeData;

namespace velmora {

class AirDropSession;

class ShelfStore final {
public:
    static constexpr const char* itemsKey = "shelfItems";
    // Where a stored list that could not be read in full is kept before it is replaced.
    static constexpr const char* unreadableItemsKey = "shelfItemsUnreadable";
    // Copies written only to be sent (data dropped on the sending half), each with the
    // time it was made: the receiving side may fetch one long after the send, so a copy
    // is kept for `sentCopyLifetime`, then deleted a day after the last send or at the
    // first start after that.
    static constexpr const char* sentCopiesKey = "shelfSentCopies";
    static constexpr qint64 sentCopyLifetime = 24 * 60 * 60; // seconds
    static constexpr int thumbnailPoints = 96;

    // Restores the stored list. Without `storage`, owned copies live in defaultStorage().
    explicit ShelfStore(PreferenceDomain& defaults, std::optional<QString> storage = std::nullopt,
                        ShelfPlatform platform = ShelfPlatform::system());
    ~ShelfStore();
    ShelfStore(const ShelfStore&) = delete;
    ShelfStore& operator=(const ShelfStore&) = delete;

    // "Velmora/Shelf" in the user's data folder (~/.local/share/Velmora/Shelf).
    static QString defaultStorage();
    // Where files are copied while they are packed into an archive: a folder of the app's
    // cache that only the user can enter. What a crash left there is removed off the main
    // thread from the start on.
    static QString stagingFolder();

    const std::vector<ShelfItem>& items() const { return m_items.get(); }
    const std::map<QUuid, QImage>& thumbnails() const { return m_thumbnails.get(); }
    // Files just arrived through the notch, which is to show the shelf; set by the notch.
    bool isAwaited() const { return m_isAwaited.get(); }
    void setIsAwaited(bool value) { m_isAwaited.set(value); }
    PreferenceDomain& defaults() const { return m_defaults; }
    const QString& storage() const { return m_storage; }
    // AirDrop sends in progress.
    std::size_t airDropCount() const { return m_airDropCount.get(); }

    // Takes the items off the shelf; owned copies lose their UUID folder.
    void remove(const std::vector<ShelfItem>& items);
    void copyToPasteboard(const std::vector<ShelfItem>& items, QClipboard& pasteboard) const;
    // Shows the files in the file manager; `shown`, when given, later hears whether
    // anything showed them.
    void revealInFinder(const std::vector<ShelfItem>& items,
                        std::function<void(bool shown)> shown = {}) const;
    // Opens the file with its default application.
    void open(const ShelfItem& item) const;
    // The file type's icon, for a tile whose thumbnail is not there.
    QImage icon(const ShelfItem& item) const;

    // Intake. Dropped items load off the main thread and appear one by one.
    void add(const std::vector<ItemProvider>& providers);
    // Puts files at the front of the shelf, leaving out those already on it.
    void add(const QList<QUrl>& urls, bool owned);
    // Files, an image, a web link or text from the clipboard; true when something was
    // taken in.
    bool addFromPasteboard(const QMimeData& pasteboard);
    // The text itself when it is one http or https address, else none.
    static std::optional<QString> webLink(const QString& text);

    // Zips the items into a new archive on the shelf. `done` runs on the main thread
    // once the archive is on the shelf or the run failed.
    void compress(const std::vector<ShelfItem>& items, std::function<void()> done = {});
    // Builds the archive in a new folder of `storage`; blocking, any thread.
    static std::optional<QUrl> zip(const QList<QUrl>& urls, const QString& name,
                                   const QString& storage);
    // "Report" for Report.pdf alone; "Shelf (3 files)" for three.
    static QString archiveName(const QList<QUrl>& urls);

    // AirDrop. `finished` runs once with whether the items were sent.
    void airDrop(const std::vector<ItemProvider>& providers, std::function<void(bool)> finished);
    void airDrop(const QList<QUrl>& urls, std::function<void(bool)> finished = {});
    void airDrop(const std::vector<ShelfItem>& items);
    // Whether there is anything to send to with AirDrop now (a nearby device); without
    // it the AirDrop controls are not offered.
    bool offersAirDrop() const { return m_offersAirDrop.get(); }
    // Whether the share picker has anything to offer, and showing it for the items at
    // `at` (global coordinates).
    bool offersSharePicker() const { return m_offersSharePicker.get(); }
    void share(const std::vector<ShelfItem>& items, QPoint at) const;
    // Lets the user pick files to send; `completion` runs only when the user confirms.
    void chooseFilesForAirDrop(std::function<void(QList<QUrl>)> completion);

private:
    void restore();
    // Items for the stored entries whose files are there; entries on unmounted volumes
    // are kept hidden; `unreadable` is set when a bookmark could not be read.
    std::vector<ShelfItem> resolve(const std::vector<ShelfStoredList::Stored>& entries,
                                   bool& unreadable);
    // A hidden entry whose file was added again (its volume is back) is that item now.
    void adoptHidden(const std::vector<ShelfItem>& added);
    void save();
    // Records copies written for a send (sentCopiesKey).
    void rememberSentCopies(const QList<QUrl>& copies);
    // Deletes the sent copies whose time is up, except those on the shelf or on the
    // set-aside list.
    void removeExpiredSentCopies();
    void loadThumbnail(const ShelfItem& item);
    void setAside(const QVariant& unreadable);
    // The paths the set-aside list refers to (none when there is no such list), or
    // nothing when some of it cannot be read.
    std::optional<QStringList> setAsidePaths() const;
    std::optional<QByteArray> bookmark(const ShelfItem& item);
    void endAirDrop(const AirDropSession* session);

    PreferenceDomain& m_defaults;
    const QString m_storage;
    ShelfPlatform m_platform;
    Observable<std::vector<ShelfItem>> m_items;
    Observable<std::map<QUuid, QImage>> m_thumbnails;
    Observable<bool> m_isAwaited{false};
    Observable<bool> m_offersAirDrop{false};
    Observable<bool> m_offersSharePicker{false};
    std::vector<std::shared_ptr<AirDropSession>> m_airDrops;
    // Sessions that have ended, until the next turn of the loop or the store's end.
    std::vector<std::shared_ptr<AirDropSession>> m_endedAirDrops;
    Observable<std::size_t> m_airDropCount{0}; // m_airDrops.size(), for its observers
    // The last bookmark made for each item: kept when a new one cannot be made (the
    // file's volume was unmounted meanwhile), so the item is not dropped from the list.
    std::map<QUuid, QByteArray> m_bookmarks;
    // Deletes the sent copies once their day is up while the app runs.
    ScheduledTask m_sentCopyCleanup;
    // Stored entries whose volume is not mounted: hidden now, kept in the list.
    std::vector<ShelfStoredList::Stored> m_hidden;
    // Loads dropped items and copies their data into storage, off the main thread.
    std::unique_ptr<SerialQueue> m_loader;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    // Removes what interrupted compressions left; stopped when the store goes.
    std::jthread m_stagingSweep;
};

} // namespace velmora
