/*
 * Runs the shelf store against real files, the settings store and fakes for bookmarks, thumbnails
 * and the file viewer. A typical test lays out files, seeds the settings, builds a store and acts
 * on it. It then compares three things that must agree: the items in memory, the list written to
 * the settings and the files left on disk. Building a second store over the same settings stands
 * for a restart, so whatever the first store did not save is gone. Two concerns recur: unreadable
 * stored data must not be lost, and only files the shelf itself wrote may be deleted.
 */
#include "ShelfFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUuid>

using namespace velmora;
using namespace velmora::test;

namespace {

// Gives an upper-case UUID without braces, a new one on each call, so that two copies made in one
// test never share a folder.
QString uuidName() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

class ShelfStoreTest : public ShelfFixture {
protected:
    // An owned copy inside the storage folder, as intake lays it out.
    QString makeOwnedCopy(const QString& name) {
        // Each copy gets a folder of its own, so deleting the whole folder along with its item
        // cannot take another copy with it.
        const QString folder = storage + "/" + uuidName();
        QDir().mkpath(folder);
        QFile file(folder + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write("owned");
        // The path is taken before the local QFile is destroyed, and that destruction closes the
        // file and flushes the bytes to disk.
        return file.fileName();
    }
};

TEST_F(ShelfStoreTest, FirstStartIsEmptyAndWritesNothing) {
    auto store = makeStore();
    EXPECT_TRUE(store->items().empty());
    EXPECT_FALSE(defaults.object(ShelfStore::itemsKey).isValid());
    // Merely starting must not create the storage folder either.
    EXPECT_FALSE(QDir(storage).exists());
    // Built without a storage argument, the store falls back to its default place below the home
    // folder.
    EXPECT_EQ(ShelfStore(defaults).storage(), home() + "/.local/share/Velmora/Shelf");
}

TEST_F(ShelfStoreTest, ListIsStoredInItsFormatAndSurvivesRestartInOrderWithNewIds) {
    const QString a = makeFile("a.txt"), folder = makeFile("Photos/"),
                  owned = makeOwnedCopy("c.png");
    auto store = makeStore();
    // Separate calls put each new file in front of the earlier ones, so adding a, folder, owned
    // gives owned, folder, a. URLs passed in a single call keep their given order instead.
    store->add({url(a)}, false);
    store->add({url(folder)}, false);
    store->add({url(owned)}, true);
    const std::vector<QString> order{owned, folder, a};
    ASSERT_EQ(paths(*store), order);

    const QVariant raw = defaults.object(ShelfStore::itemsKey);
    // The type matters as much as the content: a string under this key counts as unreadable at the
    // next start.
    ASSERT_EQ(raw.typeId(), QMetaType::QByteArray);
    const QJsonArray array = QJsonDocument::fromJson(raw.toByteArray()).array();
    ASSERT_EQ(array.size(), 3);
    const QJsonObject first = array[0].toObject();
    // QJsonObject returns its keys sorted, so this comparison does not depend on the order in
    // which they were written. It also shows that no id is stored.
    EXPECT_EQ(first.keys(), QStringList({"bookmark", "owned"}));
    EXPECT_EQ(first["bookmark"].toString(), QString(FakeBookmarkCodec::encode(owned).toBase64()));
    EXPECT_TRUE(first["owned"].toBool());
    EXPECT_FALSE(array[1]["owned"].toBool());

    auto restarted = makeStore();
    EXPECT_EQ(paths(*restarted), order);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Ids are made anew on loading, so an id kept from before a restart finds nothing
        // afterwards.
        EXPECT_NE(restarted->items()[i].id, store->items()[i].id);
        EXPECT_EQ(restarted->items()[i].isOwnedCopy, i == 0);
    }
}

TEST_F(ShelfStoreTest, FileDeletedWhileNotRunningIsDroppedAndLeftOutOfTheRewrittenList) {
    const QString a = makeFile("a"), c = makeFile("c");
    // The file b-gone is never created, so its entry is well formed but leads to no file.
    storeList({{a, false}, {files + "/b-gone", false}, {c, true}});
    auto store = makeStore();
    EXPECT_EQ(paths(*store), (std::vector<QString>{a, c}));
    EXPECT_EQ(storedList(), (std::vector<std::pair<QString, bool>>{{a, false}, {c, true}}));
    // A missing file is an ordinary loss, not damage, so no copy of the old list is set aside.
    EXPECT_FALSE(defaults.object(ShelfStore::unreadableItemsKey).isValid());
}

TEST_F(ShelfStoreTest, UnreadableStoredValueIsKeptAsideAndOnlyReplacedByTheNextSave) {
    // The values fail at different levels: text that is not JSON, JSON that is not an array, and
    // settings values that are not bytes at all.
    const std::vector<QVariant> junk{QByteArray("not json"), QByteArray("{\"bookmark\": 1}"),
                                     QByteArray("\"text\""), QString("a string, not data"),
                                     qint64(42)};
    for (const QVariant& value : junk) {
        SCOPED_TRACE(value.toString().toStdString());
        defaults.set(value, ShelfStore::itemsKey);
        // Clears the copy from the previous round, so that the check below can only pass with a
        // copy made in this one.
        defaults.removeObject(ShelfStore::unreadableItemsKey);
        auto store = makeStore();
        EXPECT_TRUE(store->items().empty());
        // Loading leaves the unreadable value where it was and also copies it to the second key.
        // Only the add below replaces the original, and the copy outlives that save.
        EXPECT_EQ(defaults.object(ShelfStore::itemsKey), value);
        EXPECT_EQ(defaults.object(ShelfStore::unreadableItemsKey), value);
        const QString a = makeFile("a");
        store->add({url(a)}, false);
        EXPECT_EQ(storedList(), (std::vector<std::pair<QString, bool>>{{a, false}}));
        EXPECT_EQ(defaults.object(ShelfStore::unreadableItemsKey), value);
    }
}

TEST_F(ShelfStoreTest, BadElementsAreSkippedWithoutLosingTheOthers) {
    const QString a = makeFile("a"), b = makeFile("b");
    const QString bookmarkA = FakeBookmarkCodec::encode(a).toBase64();
    // Seven elements, of which only the first and the last are usable. The five between them each
    // fail in another way, including valid Base64 that holds no valid bookmark.
    const QJsonArray array{
        QJsonObject{{"bookmark", bookmarkA}, {"owned", false}},
        QJsonObject{{"bookmark", bookmarkA}},                     // no "owned"
        QJsonObject{{"bookmark", 7}, {"owned", true}},            // wrong type
        QJsonObject{{"bookmark", "not*base64"}, {"owned", true}}, // bad Base64
        QJsonObject{{"bookmark", QString(QByteArray("junk").toBase64())}, {"owned", true}},
        QJsonValue("string element"),
        QJsonObject{{"bookmark", QString(FakeBookmarkCodec::encode(b).toBase64())},
                    {"owned", true}},
    };
    const QByteArray stored = QJsonDocument(array).toJson();
    defaults.set(stored, ShelfStore::itemsKey);
    // One of the skipped elements might have named this file, so the store cannot tell that it is
    // unused.
    const QString orphan = makeOwnedCopy("maybe-referenced-by-a-bad-element");

    auto store = makeStore();
    EXPECT_EQ(paths(*store), (std::vector<QString>{a, b}));
    // An array with some bad elements is rewritten at load with the good ones only, unlike a value
    // that is no array, which stays until the next save.
    EXPECT_EQ(storedList(), (std::vector<std::pair<QString, bool>>{{a, false}, {b, true}}));
    // The copy set aside is the stored text byte for byte, with its indentation, not a new
    // encoding of what could be read.
    EXPECT_EQ(defaults.data(ShelfStore::unreadableItemsKey), stored);
    EXPECT_TRUE(QFile::exists(orphan)) << "no sweep while an element could not be read";
}

TEST_F(ShelfStoreTest, EntryOnAnUnmountedVolumeIsKeptHiddenUntilTheVolumeIsBack) {
    const QString a = makeFile("a"), b = makeFile("b");
    const QString onStick = files + "/stick/report.pdf";
    // Marks the path as being on a missing volume, which the store must tell apart from a deleted
    // file.
    bookmarks->unmounted.insert(onStick);
    storeList({{a, false}, {onStick, false}, {b, false}});
    auto store = makeStore();
    EXPECT_EQ(paths(*store), (std::vector<QString>{a, b}));
    store->remove({store->items()[0]});
    // Hidden entries are written after the visible ones. Stored as a, stick, b, the list becomes
    // b, stick once a is removed, so the hidden entry loses its place in the middle but not its
    // existence.
    EXPECT_EQ(storedList(), (std::vector<std::pair<QString, bool>>{{b, false}, {onStick, false}}));

    bookmarks->unmounted.clear();
    makeFile("stick/report.pdf");
    // The entry is resolved again by a new store, and the item takes the position the rewritten
    // list gave it.
    EXPECT_EQ(paths(*makeStore()), (std::vector<QString>{b, onStick}));
}

TEST_F(ShelfStoreTest, HiddenEntryWhoseFileIsAddedAgainBecomesThatItem) {
    const QString onStick = files + "/stick/report.pdf";
    bookmarks->unmounted.insert(onStick);
    storeList({{onStick, false}});
    auto store = makeStore();
    ASSERT_TRUE(store->items().empty());

    bookmarks->unmounted.clear(); // the stick is back while the app runs
    makeFile("stick/report.pdf");
    store->add({url(onStick)}, false);
    // The added file takes over the hidden entry, so the list has one element, not two. A leftover
    // hidden entry would bring the file back at the next start, after the user had removed it.
    EXPECT_EQ(storedList(), (std::vector<std::pair<QString, bool>>{{onStick, false}}));
    store->remove(store->items());
    EXPECT_TRUE(storedList().empty());
    EXPECT_TRUE(makeStore()->items().empty()) << "a removed file does not come back";
}

TEST_F(ShelfStoreTest, StartDeletesNothingInTheStorageFolder) {
    // Pasted text, then renamed in its folder while the app was not running.
    auto store = makeStore();
    QMimeData pasted;
    pasted.setText("notes");
    ASSERT_TRUE(store->addFromPasteboard(pasted));
    const QString copy = store->items().at(0).url.toLocalFile();
    ASSERT_TRUE(copy.endsWith("/Pasted Text.txt"));
    const QString renamed = QFileInfo(copy).path() + "/Notes.txt";
    // The folder stays the same and only the name changes, so the stored entry no longer leads to
    // a file.
    ASSERT_TRUE(QFile::rename(copy, renamed));
    const QString unlisted = makeOwnedCopy("never-listed.txt"); // e.g. a drop cut off at quit
    // An empty UUID folder, which a cleanup at start would be most tempted to delete.
    QDir().mkpath(storage + "/" + uuidName());

    const QStringList before = storageFolders();
    auto restarted = makeStore();
    EXPECT_TRUE(restarted->items().empty()) << "the renamed file is no longer the item";
    EXPECT_TRUE(storedList().empty());
    EXPECT_EQ(storageFolders(), before);
    EXPECT_TRUE(QFile::exists(renamed));
    EXPECT_TRUE(QFile::exists(unlisted));
}

TEST_F(ShelfStoreTest, SentCopyRecordsNeverDeleteWhatTheShelfDidNotWrite) {
    const QString outside = makeFile("outside/precious.txt");
    // A link with a UUID name inside the storage folder that leads outside it. A path through it
    // looks like an owned copy, although the file behind it belongs to the user.
    const QString linked = storage + "/" + uuidName();
    QDir().mkpath(storage);
    QFile::link(QFileInfo(outside).path(), linked);
    const QString onShelf = makeOwnedCopy("on-the-shelf.txt");
    storeList({{onShelf, true}});
    // Thirty days back on the test's clock, so that a record is not spared merely for being
    // recent.
    const QDateTime longAgo = clock.now().addDays(-30);
    auto record = [&](const QVariant& path) {
        return QVariantMap{{"path", path}, {"sent", longAgo}};
    };
    // In order: a file outside the storage, one reached through the link, one still on the shelf,
    // the same one written with a ".." detour, a path that is not a string, a record without a
    // date, and an element that is not a map.
    defaults.set(
        QVariantList{record(outside), record(linked + "/precious.txt"), record(onShelf),
                     record(storage + "/" + uuidName() + "/../" +
                            QFileInfo(QFileInfo(onShelf).path()).fileName() + "/on-the-shelf.txt"),
                     record(42), QVariantMap{{"path", outside}}, QString("junk")},
        ShelfStore::sentCopiesKey);
    auto store = makeStore();
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFile::exists(onShelf));
    EXPECT_EQ(paths(*store), std::vector<QString>{onShelf});
    // Records that lead to no deletion are still dropped, so they are not examined again at each
    // start.
    EXPECT_FALSE(defaults.object(ShelfStore::sentCopiesKey).isValid());
}

TEST_F(ShelfStoreTest, RemovingDeletesOnlyTheOwnedCopysOwnUuidFolder) {
    const QString owned = makeOwnedCopy("owned.txt");
    const QString byReference = makeFile("mine.txt");
    const QString moved = makeFile("moved-owned.txt"); // an owned copy the user moved out
    const QString outside = makeFile("outside/precious.txt");
    const QString linkFolder = storage + "/" + uuidName();
    QFile::link(QFileInfo(outside).path(), linkFolder); // a UUID folder that is a link
    auto store = makeStore();
    // All three are added as owned, but the flag alone does not permit deletion. Only the first
    // lies in a real UUID folder inside the storage; the second is outside it and the third is
    // reached through a link.
    store->add({url(owned), url(moved), url(linkFolder + "/precious.txt")}, true);
    store->add({url(byReference)}, false);

    store->remove(store->items());
    EXPECT_TRUE(store->items().empty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(owned).path()));
    EXPECT_TRUE(QFile::exists(byReference));
    EXPECT_TRUE(QFile::exists(moved));
    EXPECT_TRUE(QFile::exists(outside));
    // An emptied shelf is stored as an empty array, whereas a shelf that was never used has no
    // value at all.
    EXPECT_EQ(defaults.data(ShelfStore::itemsKey), QByteArray("[]"));
}

TEST_F(ShelfStoreTest, RemovingItemsNotOnTheShelfChangesNothingButRewritesTheList) {
    const QString a = makeFile("a");
    auto store = makeStore();
    store->add({url(a)}, false);
    // Changes the settings behind the store's back, so that the rewrite by remove becomes visible.
    defaults.set(QByteArray("overwritten"), ShelfStore::itemsKey);
    const std::vector<ShelfItem> before = store->items();
    const QString owned = makeOwnedCopy("x");
    // The item has a fresh id, so it matches nothing on the shelf. Its owned file must survive
    // even though it lies in a proper UUID folder.
    store->remove({ShelfItem{QUuid::createUuid(), url(owned), true}});
    EXPECT_EQ(store->items(), before);
    EXPECT_TRUE(QFile::exists(owned));
    EXPECT_EQ(storedList(), (std::vector<std::pair<QString, bool>>{{a, false}}));
}

TEST_F(ShelfStoreTest, ItemKeepsItsLastBookmarkWhenANewOneCannotBeMade) {
    const QString a = makeFile("a"), b = makeFile("b");
    auto store = makeStore();
    store->add({url(a)}, false);
    // From here on neither file can get a new bookmark, but a already has one from the first add.
    // The next save must reuse it, or a would vanish from the list because b was added.
    bookmarks->uncreatable = {a, b};
    store->add({url(b)}, false); // b never had a bookmark: left out of the list only
    EXPECT_EQ(paths(*store), (std::vector<QString>{b, a}));
    EXPECT_EQ(storedList(), (std::vector<std::pair<QString, bool>>{{a, false}}));
}

TEST_F(ShelfStoreTest, TileShowsTheIconAtOnceThenTheThumbnailUnlessTheItemWasRemoved) {
    const QString a = makeFile("a.png"), b = makeFile("b.png");
    // Without a screen there is no scale to ask for, and the requests below must fall back to 2.
    thumbnails->screenScale.reset();
    auto store = makeStore();
    store->add({url(a), url(b)}, false);
    const ShelfItem first = store->items()[0], second = store->items()[1];
    EXPECT_EQ(store->thumbnails().at(first.id), FakeThumbnails::iconImage());
    ASSERT_EQ(thumbnails->requests.size(), 2u);
    EXPECT_EQ(thumbnails->requests[0].url, url(a));
    EXPECT_EQ(thumbnails->requests[0].size, QSize(96, 96));
    EXPECT_EQ(thumbnails->requests[0].scale, 2.0) << "no main screen";

    // Removed while its request is still open, so the second result arrives for an item that no
    // longer exists.
    store->remove({second});
    const QImage red = FakeThumbnails::image(Qt::red, 4);
    thumbnails->requests[0].done(red);
    thumbnails->requests[1].done(red);
    // Results reach the store through posted events, so the map still has the icon until these are
    // run.
    processPostedEvents();
    EXPECT_EQ(store->thumbnails().at(first.id), red);
    EXPECT_FALSE(store->thumbnails().contains(second.id));
    // A late result must not add an entry under the removed id, which nothing would clear
    // afterwards.
    EXPECT_EQ(store->thumbnails().size(), 1u);
}

TEST_F(ShelfStoreTest, CopiesToThePasteboardAndRevealsInTheFileManager) {
    const QString a = makeFile("a"), b = makeFile("b");
    auto store = makeStore();
    store->add({url(a), url(b)}, false);
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText("old");
    // Passed in reverse on purpose: the clipboard follows the order of the argument, not that of
    // the shelf.
    store->copyToPasteboard({store->items()[1], store->items()[0]}, clipboard);
    EXPECT_EQ(clipboard.mimeData()->urls(), QList<QUrl>({url(b), url(a)}));
    // The URL list is the only format left, so the earlier text has been replaced rather than
    // added to.
    EXPECT_EQ(clipboard.mimeData()->formats(), QStringList{"text/uri-list"});
    store->revealInFinder(store->items());
    // All files go to the viewer in one call, not one call per file.
    ASSERT_EQ(viewer->revealed.size(), 1u);
    EXPECT_EQ(viewer->revealed[0], QList<QUrl>({url(a), url(b)}));
}

TEST_F(ShelfStoreTest, AwaitedFlagIsNotStored) {
    auto store = makeStore();
    EXPECT_FALSE(store->isAwaited());
    store->setIsAwaited(true);
    EXPECT_TRUE(store->isAwaited());
    // The second store shares the settings with the first, so a saved flag would show up here as
    // true.
    EXPECT_FALSE(makeStore()->isAwaited());
}

} // namespace

namespace {

TEST_F(ShelfStoreTest, ObserversHearOfRealChangesOnly) {
    const QString a = makeFile("a");
    auto store = makeStore();
    store->add({url(a)}, false);
    int itemChanges = 0, awaitedChanges = 0;
    // The first function does the reading that is tracked, the second runs when something read
    // there changes. Both are registered after the initial add, so that add is not counted.
    withObservationTracking([&] { (void)store->items(); }, [&] { ++itemChanges; });
    withObservationTracking([&] { (void)store->isAwaited(); }, [&] { ++awaitedChanges; });
    // Neither call alters anything: the file is already on the shelf and the flag is already
    // false.
    store->add({url(a)}, false);
    store->setIsAwaited(false);
    EXPECT_EQ(itemChanges + awaitedChanges, 0);
    store->remove(store->items());
    store->setIsAwaited(true);
    EXPECT_EQ(itemChanges, 1);
    EXPECT_EQ(awaitedChanges, 1);
}

} // namespace
