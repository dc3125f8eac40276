/*
 * Checks the ways content gets onto the shelf: adding URLs, pasting and dropping. Local files are
 * listed by reference where they are, while other content is written to storage as a copy the
 * shelf owns. The tests mostly fill a QMimeData, hand it to the store, and compare the resulting
 * items, the files in storage or the saved list. A paste answers at once with true or false, but
 * drops finish later and have to be waited for.
 */
#include "ShelfFixture.h"

#include "shelf/PastedContent.h"
#include "shelf/ShelfStorage.h"
#include "support/HugePng.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>

using namespace velmora;
using namespace velmora::test;

namespace {

class ShelfIntakeTest : public ShelfFixture {
protected:
    // Built after the fixture's members and destroyed before them, so the scheduler and clock it
    // was given stay valid throughout.
    std::unique_ptr<ShelfStore> store = makeStore();

    QByteArray contents(const ShelfItem& item) const {
        QFile file(item.url.toLocalFile());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // The item's file sits alone in a UUID folder directly inside storage.
    bool isOwnedLayout(const ShelfItem& item) const {
        const QFileInfo info(item.url.toLocalFile());
        // fromString gives a null id for a folder name that is no UUID, and the last test goes up
        // two levels, from the file to its folder to storage.
        return item.isOwnedCopy && info.dir().entryList(QDir::Files).size() == 1 &&
               !QUuid::fromString(info.dir().dirName()).isNull() &&
               QFileInfo(info.path()).path() == storage;
    }
};

TEST_F(ShelfIntakeTest, AddingPutsNewFilesFirstAndLeavesOutThoseAlreadyOnTheShelf) {
    const QString a = makeFile("a"), b = makeFile("b"), c = makeFile("c");
    store->add({url(a), url(b)}, false);
    // Only c is new. "x/../a" and "//b" are other spellings of a and b, one file is missing, and
    // the last URL names another host. The result is c in front of the unchanged a, b.
    store->add({url(c), url(files + "/x/../a"), url(files + "//b"), url(files + "/missing"),
                QUrl("file://server/share/c")},
               false);
    EXPECT_EQ(paths(*store), (std::vector<QString>{c, a, b}));
    EXPECT_EQ(storedList().size(), 3u);

    const auto saved = defaults.data(ShelfStore::itemsKey);
    store->add({url(a)}, false); // nothing new: nothing saved
    EXPECT_EQ(defaults.data(ShelfStore::itemsKey), saved);
}

TEST_F(ShelfIntakeTest, WebLinkAcceptsOneHttpAddressAndNothingElse) {
    // White space around the address is trimmed, but a space or line break inside it refuses the
    // whole text. The scheme has to be http or https in lower case, and a host is required.
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {"https://example.com/a?b=c", "https://example.com/a?b=c"},
        {"  http://example.com \n", "http://example.com"},
        {"https://exa mple.com", std::nullopt},
        {"https://example.com\nmore", std::nullopt},
        {"HTTPS://example.com", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"ftp://example.com", std::nullopt},
        {"https:///path-without-host", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, link] : cases)
        EXPECT_EQ(ShelfStore::webLink(text), link) << text.toStdString();
}

TEST_F(ShelfIntakeTest, PastingTakesFilesThenAnImageThenALinkThenText) {
    const QString a = makeFile("a"), b = makeFile("b");
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    struct Case {
        const char* what;
        std::function<void(QMimeData&)> fill;
        QString name;             // of the owned file written, empty for files by reference
        QByteArray contains = {}; // a part of its contents
    };
    // The web page case offers an image and a URL together, and the image wins. Links are named
    // after their host, or "Link" when there is none, as with mailto. Text that fails as a link is
    // kept as text.
    const std::vector<Case> cases{
        {"Finder files",
         [&](QMimeData& m) {
             m.setUrls({url(a), url(b)});
         },
         ""},
        {"an image", [&](QMimeData& m) { m.setImageData(image); }, "Pasted Image.png", "PNG"},
        {"an image copied from a web page",
         [&](QMimeData& m) {
             m.setImageData(image);
             m.setUrls({QUrl("https://example.com/cat.png")});
         },
         "Pasted Image.png", "PNG"},
        {"a link as plain text", [](QMimeData& m) { m.setText(" https://example.com/x?y=1\n"); },
         "example.com.webloc", "<key>URL</key>\n\t<string>https://example.com/x?y=1</string>"},
        {"a URL of any scheme",
         [](QMimeData& m) { m.setUrls({QUrl("ftp://files.example.org/a")}); },
         "files.example.org.webloc", "<string>ftp://files.example.org/a</string>"},
        {"a URL without host", [](QMimeData& m) { m.setUrls({QUrl("mailto:me@example.com")}); },
         "Link.webloc", "<string>mailto:me@example.com</string>"},
        {"an address with a space", [](QMimeData& m) { m.setText("https://exa mple.com"); },
         "Pasted Text.txt", "https://exa mple.com"},
        {"a capital scheme", [](QMimeData& m) { m.setText("HTTPS://example.com"); },
         "Pasted Text.txt", "HTTPS://example.com"},
        {"text", [](QMimeData& m) { m.setText("Grüße\n"); }, "Pasted Text.txt",
         "Gr\xc3\xbc\xc3\x9f"
         "e\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The shelf is emptied first, so the size check and items()[0] below concern this case's
        // paste alone.
        store->remove(store->items());
        QMimeData mime;
        c.fill(mime);
        EXPECT_TRUE(store->addFromPasteboard(mime));
        // An empty name marks the case of pasted files: they keep their order and stay where they
        // are, so there is no copy to look at.
        if (c.name.isEmpty()) {
            EXPECT_EQ(paths(*store), (std::vector<QString>{a, b}));
            EXPECT_FALSE(store->items()[0].isOwnedCopy);
            continue;
        }
        ASSERT_EQ(store->items().size(), 1u);
        const ShelfItem& item = store->items()[0];
        EXPECT_EQ(item.url.fileName(), c.name);
        EXPECT_TRUE(isOwnedLayout(item));
        EXPECT_TRUE(contents(item).contains(c.contains)) << contents(item).toStdString();
    }
    // The address has to be escaped for XML: & becomes &amp;, < becomes &lt; and > becomes &gt;.
    const QByteArray plist = PastedContent::webLocation("https://example.com/?a=1&b=<2>").value();
    EXPECT_TRUE(
        plist.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC"));
    EXPECT_TRUE(plist.contains(
        "<plist version=\"1.0\">\n<dict>\n\t<key>URL</key>\n"
        "\t<string>https://example.com/?a=1&amp;b=&lt;2&gt;</string>\n</dict>\n</plist>"));
    // XML 1.0 has no way to write the character U+0001, not even escaped, so no file can be made
    // for such an address.
    EXPECT_FALSE(PastedContent::webLocation(QString("https://example.com/") + QChar(1)));
}

namespace {
// The clipboard as another application offers it: each format's bytes as it wrote them
// (a QMimeData of our own would parse a URL list as soon as it is set).
class ForeignClipboard final : public QMimeData {
public:
    QMap<QString, QByteArray> offered;
    QStringList formats() const override { return offered.keys(); }
    bool hasFormat(const QString& format) const override { return offered.contains(format); }

protected:
    // QMimeData's typed getters, such as urls() and text(), fetch their data through this. The
    // bytes are returned whatever type was asked for, and an invalid QVariant stands for a format
    // that is not offered.
    QVariant retrieveData(const QString& format, QMetaType) const override {
        return offered.contains(format) ? QVariant(offered.value(format)) : QVariant();
    }
};
} // namespace

TEST_F(ShelfIntakeTest, APastedURLIsStoredAsTheClipboardHoldsIt) {
    ForeignClipboard mime;
    // In a URI list a line starting with # is a comment. The local file does not exist and is
    // passed over, which leaves the web address.
    mime.offered["text/uri-list"] = "# copied\r\nfile:///gone\r\nHTTPS://Example.COM/Path\r\n";
    EXPECT_TRUE(store->addFromPasteboard(mime));
    ASSERT_EQ(store->items().size(), 1u);
    const ShelfItem& item = store->items()[0];
    // The file name has the host in lower case, as QUrl normalises it, while the stored address
    // below keeps the capitals of the clipboard's text.
    EXPECT_EQ(item.url.fileName(), "example.com.webloc");
    EXPECT_TRUE(contents(item).contains("<string>HTTPS://Example.COM/Path</string>"))
        << contents(item).toStdString();
}

TEST_F(ShelfIntakeTest, PastingNothingUsableReturnsFalseAndChangesNothing) {
    const QString a = makeFile("a");
    store->add({url(a)}, false);
    // The last case sets encoded PNG bytes rather than a decoded image, so the shelf has to refuse
    // it from those bytes.
    const std::vector<std::pair<const char*, std::function<void(QMimeData&)>>> cases{
        {"empty clipboard", [](QMimeData&) {}},
        {"empty text", [](QMimeData& m) { m.setText(""); }},
        {"a file on another host",
         [](QMimeData& m) { m.setUrls({QUrl("file://server/etc/passwd")}); }},
        {"a missing file", [&](QMimeData& m) { m.setUrls({url(files + "/gone")}); }},
        {"a 500-megapixel image", [](QMimeData& m) { m.setData("image/png", hugePngHeader()); }},
    };
    for (const auto& [what, fill] : cases) {
        SCOPED_TRACE(what);
        QMimeData mime;
        fill(mime);
        EXPECT_FALSE(store->addFromPasteboard(mime));
        EXPECT_EQ(paths(*store), std::vector<QString>{a});
        // A refused paste must not leave an empty folder in storage either.
        EXPECT_TRUE(storageFolders().isEmpty());
    }
}

TEST_F(ShelfIntakeTest, TwoPastesOfTheSameTextMakeTwoCopies) {
    QMimeData mime;
    mime.setText("note");
    EXPECT_TRUE(store->addFromPasteboard(mime));
    EXPECT_TRUE(store->addFromPasteboard(mime));
    ASSERT_EQ(store->items().size(), 2u);
    // Adding a file again is ignored because its path is already listed. Pasted text has no path
    // to compare, so each of the two pastes gets a folder of its own.
    EXPECT_NE(store->items()[0].url, store->items()[1].url);
    EXPECT_EQ(storageFolders().size(), 2);
}

TEST_F(ShelfIntakeTest, CopiesAreNamedFromTheSuggestedNameAsAPlainFileName) {
    // The source's extension is added unless the suggestion already ends with it, compared by
    // case, so "photo.PNG" becomes "photo.PNG.png". Only the last part of a suggested path counts:
    // "../../etc/passwd" gives "passwd.png". Where that part is empty or "..", the source's own
    // name is used.
    const std::vector<std::tuple<QString, std::optional<QString>, QString>> cases{
        {"/tmp/x.png", "photo", "photo.png"},
        {"/tmp/x.png", "photo.png", "photo.png"},
        {"/tmp/x.png", "photo.PNG", "photo.PNG.png"},
        {"/tmp/x.png", std::nullopt, "x.png"},
        {"/tmp/data", "name", "name"},
        {"/tmp/x.png", "../../etc/passwd", "passwd.png"},
        {"/tmp/x.png", "..", "x.png"},
        {"/tmp/data", "..", "data"},
        {"/tmp/x.png", "folder/", "x.png"},
    };
    for (const auto& [source, suggested, name] : cases)
        EXPECT_EQ(ShelfStorage::copyName(source, suggested), name)
            << suggested.value_or("none").toStdString();
}

TEST_F(ShelfIntakeTest, FailedCopyLeavesNoFolderBehind) {
    EXPECT_FALSE(ShelfStorage::copyIntoStorage(files + "/missing", storage, "name"));
    // A folder is refused as a source just as a missing file is, and neither attempt may leave a
    // folder in storage.
    EXPECT_FALSE(ShelfStorage::copyIntoStorage(makeFile("folder/"), storage, std::nullopt));
    EXPECT_TRUE(storageFolders().isEmpty());
}

TEST_F(ShelfIntakeTest, DroppedFilesAreAddedByReferenceAndDroppedDataAsOwnedCopies) {
    const QString a = makeFile("a"), b = makeFile("b");
    QMimeData filesDrop;
    filesDrop.setUrls({url(a), QUrl("file://server/share/x"), url(b)});
    const std::vector<ItemProvider> providers = ItemProvider::fromMimeData(filesDrop);
    // The file on another host yields no provider, so three URLs give two.
    ASSERT_EQ(providers.size(), 2u);
    store->add(providers);
    // Dropped items arrive one by one and each goes to the front: a, then b, reads as b, a. Pasted
    // files, by contrast, keep their order.
    ASSERT_TRUE(waitUntil([&] { return store->items().size() == 2; }));
    EXPECT_EQ(paths(*store), (std::vector<QString>{b, a})) << "newest completed first";

    QMimeData dataDrop;
    // The bytes are no real picture, yet they must be stored unchanged. The image type gives the
    // extension, the suggested name gives "cat", and the private format adds no item.
    dataDrop.setData("image/png", "png bytes");
    dataDrop.setData("application/x-kde-suggestedfilename", "cat");
    dataDrop.setData("application/x-private-format", "ignored");
    store->add(ItemProvider::fromMimeData(dataDrop));
    ASSERT_TRUE(waitUntil([&] { return store->items().size() == 3; }));
    EXPECT_EQ(store->items()[0].url.fileName(), "cat.png");
    EXPECT_TRUE(isOwnedLayout(store->items()[0]));
    EXPECT_EQ(contents(store->items()[0]), "png bytes");

    // A tile's own file dragged back onto the shelf adds nothing.
    QMimeData tileDrop;
    tileDrop.setUrls({store->items()[0].url});
    store->add(ItemProvider::fromMimeData(tileDrop));
    QMimeData remoteOnly;
    remoteOnly.setUrls({QUrl("file://server/share/x")});
    EXPECT_TRUE(ItemProvider::fromMimeData(remoteOnly).empty());
    // This wait is meant to run out. Drops finish later, so checking the count at once would miss
    // a duplicate that arrives after a moment.
    ASSERT_FALSE(waitUntil([&] { return store->items().size() != 3; }, 300));
}

} // namespace
