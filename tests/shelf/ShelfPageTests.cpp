#include "ShelfViewFixture.h"

#include "shelf/DropChoiceView.h"
#include "shelf/QuickLookPanel.h"
#include "shelf/QuickLookPreview.h"
#include "shelf/ShelfPageHeader.h"
#include "shelf/ShelfTile.h"
#include "shelf/ShelfTileGrid.h"
#include "support/AccessibleTree.h"
#include "ui/AccessibleItem.h"

#include <QClipboard>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

using namespace velmora;
using namespace velmora::test;

namespace {

// The helpers name files by their place in the store, where 0 is the newest. An index is looked up
// at the moment of the call, so after an add or a removal the same number can mean another file.
class ShelfPageTest : public ShelfViewFixture {
protected:
    // Goes from index to item id to tile, since the grid knows its tiles by id. A missing tile is
    // reported with its index before the pointer is used, which tells the log which lookup failed.
    ShelfTile& tile(ShelfPageView& page, int index) {
        ShelfTile* tile = page.grid()->tile(store->items().at(std::size_t(index)).id);
        EXPECT_NE(tile, nullptr) << index;
        return *tile;
    }
    // The half second after the click lets the page and its header take in the new selection, so
    // that callers can check titles and chosen files right away.
    void tap(ShelfPageView& page, int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        click(tile(page, index), QPointF(32, 38), modifiers);
        settle(0.5);
    }
    // Writes a separator as "-", so one list comparison covers the wording, the order and the
    // grouping of a menu.
    static QStringList titles(QMenu& menu) {
        QStringList list;
        for (QAction* action : menu.actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    }
    // Finds an entry by its exact text, so a changed label fails here with the title that was
    // sought. The static empty action that is then returned has nothing connected to it, and lets
    // the caller's trigger() or isEnabled() run on after the failure is recorded.
    static QAction* action(QMenu& menu, const QString& title) {
        for (QAction* action : menu.actions())
            if (action->text() == title) return action;
        ADD_FAILURE() << "no menu item " << title.toStdString();
        static QAction none;
        return &none;
    }
    static QList<QUrl> clipboardUrls() {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        return mime ? mime->urls() : QList<QUrl>();
    }
    // Keeps the order of the indices given, and so callers list them in shelf order: the checks
    // that use this compare whole lists, order included.
    QList<QUrl> urls(std::initializer_list<int> indices) const {
        QList<QUrl> list;
        for (int i : indices)
            list << store->items().at(std::size_t(i)).url;
        return list;
    }
};

} // namespace

TEST_F(ShelfPageTest, DroppedFilesAndTextBecomeTilesNewestFirst) {
    ShelfPageView* page = makePage();
    ASSERT_NE(page->dropZones(), nullptr) << "an empty shelf shows the drop zones";
    EXPECT_EQ(page->header(), nullptr);
    // This is the height for no files at all, when the drop zones fill the page. With tiles the
    // height is worked out differently: see the 108 at the end of this test.
    EXPECT_EQ(ShelfPageView::height(0), 104);

    // What the notch's drop handler does with each drop.
    const QString a = makeFile("a.txt"), b = makeFile("b.txt");
    QMimeData files;
    files.setUrls({url(a), url(b)});
    store->add(ItemProvider::fromMimeData(files));
    // The added files do not have to be in the store when add() returns, so the test waits for the
    // count. Waiting here also fixes the order: the text is dropped only once both files are in,
    // and must therefore come out in front of them.
    ASSERT_TRUE(waitUntil([&] { return store->items().size() == 2; }));
    QMimeData text;
    text.setText("a note");
    store->add(ItemProvider::fromMimeData(text));
    ASSERT_TRUE(waitUntil([&] { return store->items().size() == 3; }));
    settle();

    // Within one drop the later file lies in front: a and b were dropped together in that order,
    // and the shelf reads text, b, a. The text had no file of its own, hence the check that its
    // item is an owned copy.
    const auto& items = store->items();
    EXPECT_TRUE(items[0].isOwnedCopy) << "the text, newest, first";
    EXPECT_EQ(items[1].url, url(b));
    EXPECT_EQ(items[2].url, url(a));
    ASSERT_EQ(page->dropZones(), nullptr);
    ASSERT_NE(page->grid(), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tile(*page, i).parentItem()->pos(), shelf::tilePosition(i)) << i;
    // One row of tiles: 32 for the header and 76 for the row make 108.
    EXPECT_EQ(page->boundingRect().height(), 108);
}

TEST_F(ShelfPageTest, ControlAndShiftClicksToggleTheSelectionAndAPlainClickPreviews) {
    // addFiles takes the names in shelf order, so c.txt is item 0 and a.txt is item 2 here and in
    // the tests below.
    addFiles({"c.txt", "b.txt", "a.txt"});
    ShelfPageView* page = makePage();
    ShelfPageHeader* header = page->header();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->title(), "Shelf");
    EXPECT_EQ(header->dragLabel(), "Drag all");

    // Shift toggles a single tile just as Control does and does not select a range: with 2 and
    // then 0 clicked, item 1 stays out. The chosen files come back in shelf order, 0 before 2, not
    // in the order of the clicks.
    tap(*page, 2, Qt::ControlModifier);
    tap(*page, 0, Qt::ShiftModifier);
    EXPECT_EQ(page->chosen(), (std::vector<ShelfItem>{store->items()[0], store->items()[2]}));
    EXPECT_EQ(header->title(), "2 selected");
    EXPECT_EQ(header->dragLabel(), "Drag 2");
    EXPECT_EQ(header->shareButton().toolTip(), "Share the selected files");
    EXPECT_EQ(header->airDropButton().toolTip(), "Send the selected files with KDE Connect");
    EXPECT_EQ(header->titleChip().toolTip(), "Deselect");
    // A second Control-click on a selected tile takes it out again, which leaves item 0 as the
    // only one selected for the preview check that follows.
    tap(*page, 2, Qt::ControlModifier);
    EXPECT_EQ(header->title(), "1 selected");
    EXPECT_EQ(uses, 0) << "selecting does not count as use";

    // A plain click previews the whole shelf at that tile; the selection stays.
    tap(*page, 1);
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(QuickLookPreview::shared().urls(), urls({0, 1, 2}));
    ASSERT_NE(QuickLookPanel::shared(), nullptr);
    // The panel's index counts within the whole list of previewed files, not within the selection,
    // so the click on item 1 opens at 1 although only item 0 is selected.
    EXPECT_EQ(QuickLookPanel::shared()->currentPreviewItemIndex(), 1);
    EXPECT_EQ(page->selection(), QSet<QUuid>{store->items()[0].id});

    // The chip clears the selection, with no use.
    click(header->titleChip(), QPointF(5, 12));
    settle(0.5);
    EXPECT_FALSE(page->hasSelection());
    EXPECT_EQ(header->title(), "Shelf");
    EXPECT_EQ(header->shareButton().toolTip(), "Share all");
    EXPECT_EQ(header->airDropButton().toolTip(), "Send all with KDE Connect");
    EXPECT_EQ(uses, 1);
}

TEST_F(ShelfPageTest, TheHeaderMenuCompressesAndRemovesTheChosenFiles) {
    addFiles({"e.txt", "d.txt", "c.txt", "b.txt", "a.txt"});
    ShelfPageView* page = makePage();
    ShelfPageHeader* header = page->header();
    auto whole = header->menu();
    EXPECT_EQ(titles(*whole), (QStringList{"Copy All Files", "Compress All Files",
                                           "Show in File Manager", "-", "Clear Shelf"}));

    // Selected from back to front on purpose of the later checks: copying and revealing must still
    // list item 1 before item 3.
    tap(*page, 3, Qt::ControlModifier);
    tap(*page, 1, Qt::ControlModifier);
    const std::vector<ShelfItem> picked{store->items()[1], store->items()[3]};
    auto menu = header->menu();
    EXPECT_EQ(titles(*menu), (QStringList{"Copy Selected Files", "Compress Selected Files",
                                          "Show in File Manager", "-", "Remove Selected Files"}));
    // Copying leaves uses at 0, so the count of 1 checked further down comes from Show in File
    // Manager alone.
    action(*menu, "Copy Selected Files")->trigger();
    EXPECT_EQ(clipboardUrls(), urls({1, 3}));
    action(*menu, "Show in File Manager")->trigger();
    ASSERT_EQ(viewer->revealed.size(), 1u);
    EXPECT_EQ(viewer->revealed[0], urls({1, 3}));
    EXPECT_EQ(uses, 1) << "only Show in File Manager counts as use";

    // Compressing goes on after trigger() returns, and the page says so at once through
    // isCompressing() and the hourglass. A menu built meanwhile disables only the compress entry,
    // so a second archive cannot be started while copying and removing still work.
    action(*menu, "Compress Selected Files")->trigger();
    EXPECT_TRUE(page->isCompressing());
    EXPECT_EQ(header->menuSymbol(), "hourglass");
    auto during = header->menu();
    EXPECT_FALSE(action(*during, "Compress Selected Files")->isEnabled());
    EXPECT_TRUE(action(*during, "Copy Selected Files")->isEnabled());
    EXPECT_TRUE(action(*during, "Remove Selected Files")->isEnabled());
    // A change of selection meanwhile is dropped when the archive arrives.
    tap(*page, 0, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !page->isCompressing(); }));
    ASSERT_EQ(store->items().size(), 6u);
    // The archive holds the files chosen when the action was triggered: the name says 2 although a
    // third tile was selected while it was being made. As the newest item it goes to index 0 and
    // moves the five older files back by one.
    EXPECT_EQ(store->items()[0].url.fileName(), "Shelf (2 files).zip");
    EXPECT_FALSE(page->hasSelection());
    EXPECT_EQ(header->menuSymbol(), "ellipsis");

    // Remove the selected files, then clear the rest: the drop zones come back.
    settle();
    tap(*page, 0, Qt::ControlModifier);
    // Kept as a copy, because the item is looked for after it has left the store, when index 0
    // already belongs to another file.
    const ShelfItem archive = store->items()[0];
    action(*header->menu(), "Remove Selected Files")->trigger();
    ASSERT_EQ(store->items().size(), 5u);
    EXPECT_EQ(std::count(store->items().begin(), store->items().end(), archive), 0);
    EXPECT_TRUE(page->selection().isEmpty());
    // With the selection gone along with its file, the menu is back to its wording for the whole
    // shelf, and so the entry is now called Clear Shelf.
    action(*header->menu(), "Clear Shelf")->trigger();
    EXPECT_TRUE(store->items().empty());
    settle();
    EXPECT_NE(page->dropZones(), nullptr);
    EXPECT_EQ(page->header(), nullptr);
}

TEST_F(ShelfPageTest, ATilesContextMenuActsOnItsOwnFileWhateverIsSelected) {
    addFiles({"c.txt", "b.txt", "a.txt"});
    ShelfPageView* page = makePage();
    // The first two tiles are selected and the menu is opened on the third, so an action that
    // wrongly went by the selection would show up in the recorded files.
    tap(*page, 0, Qt::ControlModifier);
    tap(*page, 1, Qt::ControlModifier);
    ShelfTile& third = tile(*page, 2);
    const QUrl file = store->items()[2].url;
    auto menu = third.contextMenu();
    EXPECT_EQ(titles(*menu), (QStringList{"Open", "Quick Look", "Show in File Manager", "Copy",
                                          "Send with KDE Connect", "-", "Remove from Shelf"}));

    // The counts add up from step to step, since uses is not reset between them: Quick Look brings
    // it to 1, Show in File Manager to 2 and sending to 3. Changing the order of the steps means
    // working the numbers out again.
    struct Step {
        const char* title;
        int usesAfter;
    };
    // Open and Copy leave the notch to close as it will; the rest keep it open first.
    const Step steps[] = {
        {"Open", 0}, {"Copy", 0}, {"Quick Look", 1}, {"Show in File Manager", 2}, {"Send with KDE Connect", 3}};
    for (const Step& step : steps) {
        action(*menu, step.title)->trigger();
        EXPECT_EQ(uses, step.usesAfter) << step.title;
    }
    EXPECT_EQ(opener->opened, QList<QUrl>{file});
    EXPECT_EQ(clipboardUrls(), QList<QUrl>{file});
    // Quick Look is the one entry that reaches beyond its own file: it takes the whole shelf and
    // starts at this tile, index 2.
    EXPECT_EQ(QuickLookPreview::shared().urls(), urls({0, 1, 2}));
    EXPECT_EQ(QuickLookPanel::shared()->currentPreviewItemIndex(), 2);
    EXPECT_EQ(viewer->revealed, std::vector<QList<QUrl>>{{file}});
    EXPECT_EQ(sharing->performed, std::vector<QList<QUrl>>{{file}});

    // Taken before the removal, so the comparison at the end shows that removing an unselected
    // file leaves the selected ids as they were.
    const QSet<QUuid> selected = page->selection();
    action(*menu, "Remove from Shelf")->trigger();
    ASSERT_EQ(store->items().size(), 2u);
    EXPECT_EQ(store->items()[0].url.fileName(), "c.txt");
    EXPECT_EQ(store->items()[1].url.fileName(), "b.txt");
    EXPECT_EQ(page->selection(), selected);
}

// When nothing shows the files, the tiles of the files asked for say so in place of
// their names for a while, from the tile's menu and from the header's alike.
TEST_F(ShelfPageTest, AShowInFileManagerThatNothingAnswersIsSaidOnTheTiles) {
    addFiles({"c.txt", "b.txt", "a.txt"});
    ShelfPageView* page = makePage();
    ShelfTile& first = tile(*page, 0);
    action(*first.contextMenu(), "Show in File Manager")->trigger();
    // The viewer keeps one callback for each request, in order, and the test calls it with true or
    // false to decide when and how the request is answered. The later checks therefore use the
    // next index each time.
    ASSERT_EQ(viewer->pendingShown.size(), 1u);
    ASSERT_TRUE(viewer->pendingShown[0]);
    viewer->pendingShown[0](true);
    EXPECT_FALSE(first.saysUnshown()) << "shown";

    action(*first.contextMenu(), "Show in File Manager")->trigger();
    ASSERT_EQ(viewer->pendingShown.size(), 2u);
    viewer->pendingShown[1](false);
    EXPECT_TRUE(first.saysUnshown());
    EXPECT_FALSE(tile(*page, 1).saysUnshown());
    // Looks half a second before the end of the notice and then, one second on, half a second
    // after it. This pins its length to unshownSeconds without depending on the exact instant.
    settle(ShelfTile::unshownSeconds - 0.5);
    EXPECT_TRUE(first.saysUnshown());
    settle(1);
    EXPECT_FALSE(first.saysUnshown()) << "said for a while";

    // Items 0 and 2 are selected and item 1 is not, so the notice must appear on the two files
    // asked for and skip the one between them.
    tap(*page, 0, Qt::ControlModifier);
    tap(*page, 2, Qt::ControlModifier);
    action(*page->header()->menu(), "Show in File Manager")->trigger();
    ASSERT_EQ(viewer->pendingShown.size(), 3u);
    viewer->pendingShown[2](false);
    EXPECT_TRUE(tile(*page, 0).saysUnshown());
    EXPECT_FALSE(tile(*page, 1).saysUnshown());
    EXPECT_TRUE(tile(*page, 2).saysUnshown());

    // An answer that comes after the page went changes nothing.
    action(*page->header()->menu(), "Show in File Manager")->trigger();
    // The request was made while the page was alive and its callback is still held by the viewer.
    // Calling it now must not reach the page or its tiles, which are gone.
    delete page;
    viewer->pendingShown[3](false);
}

TEST_F(ShelfPageTest, TheRemoveButtonRemovesOnlyItsTileAndLeavesTheSelection) {
    addFiles({"c.txt", "b.txt", "a.txt"});
    ShelfPageView* page = makePage();
    // Both the tile about to go and another one are selected, so the test can tell losing one file
    // from losing the whole selection.
    tap(*page, 0, Qt::ControlModifier);
    tap(*page, 2, Qt::ControlModifier);
    ShelfTile& first = tile(*page, 0);
    // Hidden until hovered: a click there is the tile's.
    EXPECT_NE(first.removeButton()->toolTip(), QString());
    first.setHovered(true);
    settle(0.5);
    click(*first.removeButton(), QPointF());
    settle();
    ASSERT_EQ(store->items().size(), 2u);
    EXPECT_EQ(store->items()[0].url.fileName(), "b.txt");
    // The file that stays selected was item 2 and is item 1 now. The selection follows ids and not
    // places, so it is still the same file, a.txt.
    EXPECT_EQ(page->chosen(), std::vector<ShelfItem>{store->items()[1]});
    EXPECT_EQ(page->header()->title(), "1 selected");

    // The tile is looked up again by its new index: after the first removal, index 1 stands for
    // a.txt, the last selected file.
    tile(*page, 1).setHovered(true);
    settle(0.5);
    click(*tile(*page, 1).removeButton(), QPointF());
    settle();
    EXPECT_FALSE(page->hasSelection()) << "the only selected tile went";
    EXPECT_EQ(page->header()->title(), "Shelf");
}

TEST_F(ShelfPageTest, ASelectionRemovedOnAnotherDisplaysPageNoLongerCounts) {
    addFiles({"c.txt", "b.txt", "a.txt"});
    ShelfPageView* here = makePage();
    // Two pages over the same store, each with a selection of its own, as with one notch per
    // display. Removing through one changes the files under the other without touching the other's
    // selected ids.
    ShelfPageView* there = makePage();
    tap(*here, 1, Qt::ControlModifier);
    const ShelfItem gone = store->items()[1];
    there->remove({gone});
    settle();
    // The id stays in the set, but only ids still on the shelf count. With none of those left,
    // hasSelection() is false and chosen() falls back to the whole shelf, which also gives the
    // header its unselected wording.
    EXPECT_TRUE(here->selection().contains(gone.id)) << "left behind";
    EXPECT_FALSE(here->hasSelection());
    EXPECT_EQ(here->chosen(), store->items());
    EXPECT_EQ(here->header()->title(), "Shelf");
    EXPECT_EQ(here->header()->dragLabel(), "Drag all");
}

TEST_F(ShelfPageTest, DropZonesTakeThePageWhileFilesComeInOrAnAirDropRuns) {
    addFiles({"a.txt"});
    ShelfPageView* page = makePage();
    ASSERT_EQ(page->dropZones(), nullptr);

    dragging.set(true);
    settle();
    ASSERT_NE(page->dropZones(), nullptr);
    EXPECT_EQ(page->header(), nullptr);
    dragging.set(false);
    settle();
    EXPECT_EQ(page->dropZones(), nullptr);
    EXPECT_NE(page->header(), nullptr);

    // A waiting AirDrop holds the zones open without any drag and highlights its own half: zone 1
    // is the AirDrop half, zone 0 the shelf half.
    airDropStatus.set(shelf::AirDropStatus::waiting);
    settle();
    DropChoiceView* zones = page->dropZones();
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->zone(1).look().detail, "Pick who gets them");
    EXPECT_DOUBLE_EQ(zones->zone(1).targeted(), 1);
    EXPECT_DOUBLE_EQ(zones->zone(0).targeted(), 0);
    // The highlighted zone draws nothing outside the area the scene repaints for it:
    // whatever spilled over would stay on screen once the zones are gone.
    const QRectF around = zones->sceneBoundingRect().adjusted(-30, -30, 30, 30);
    const QImage image = render(around, "zones-targeted");
    const QRectF drawn =
        zones->zone(0).sceneBoundingRect().united(zones->zone(1).sceneBoundingRect());
    int spilled = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The picture has two pixels to a point, and the half added first aims at the pixel's
            // centre: pixel (0, 0) stands for the spot 0.25 points in from the corner.
            const QPointF at = around.topLeft() + QPointF(x + 0.5, y + 0.5) / 2;
            // Half a point of leeway keeps softened edges from counting, and a grey value of up to
            // 8 still passes for the black background.
            if (!drawn.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at) && qGray(image.pixel(x, y)) > 8)
                ++spilled;
        }
    EXPECT_EQ(spilled, 0);
    EXPECT_GT(zones->zone(1).sceneBoundingRect().width(), zones->zone(0).sceneBoundingRect().width())
        << "the highlighted zone is drawn larger";

    // A click anywhere in the AirDrop zone chooses files, once; the Shelf zone does nothing.
    const QRectF airDrop = zones->zone(1).boundingRect();
    click(zones->zone(1), airDrop.topLeft() + QPointF(2, 2));
    click(zones->zone(0), zones->zone(0).boundingRect().center());
    // Checked after both clicks, so the single choice has to come from the AirDrop zone and the
    // click on the shelf zone must have added none.
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(zones->zone(1).toolTip(), "Drop files here, or click to choose files to send");
    EXPECT_EQ(zones->zone(0).toolTip(), QString());
}

TEST_F(ShelfPageTest, HeaderButtonsPasteAndSendTheChosenFiles) {
    addFiles({"b.txt", "a.txt"});
    ShelfPageView* page = makePage();
    ShelfPageHeader* header = page->header();

    // With an empty clipboard the button neither adds a file nor reports that files were taken.
    QGuiApplication::clipboard()->clear();
    header->pasteButton().click();
    EXPECT_EQ(tookFiles, 0);
    EXPECT_EQ(store->items().size(), 2u);

    // Allocated with new because the clipboard takes ownership of the data in setMimeData().
    auto* mime = new QMimeData;
    mime->setUrls({url(makeFile("pasted.txt"))});
    QGuiApplication::clipboard()->setMimeData(mime);
    header->pasteButton().click();
    EXPECT_EQ(tookFiles, 1);
    // The pasted file is checked without waiting, unlike the dropped ones above: pasting has it in
    // the store by the time click() returns.
    ASSERT_EQ(store->items().size(), 3u);
    EXPECT_EQ(store->items()[0].url.fileName(), "pasted.txt");

    settle();
    // The pasted file moved the others back by one, so index 2 is a.txt. Sending and sharing must
    // both take this one file and not the whole shelf, and each counts as one use.
    tap(*page, 2, Qt::ControlModifier);
    header->airDropButton().click();
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(sharing->performed, std::vector<QList<QUrl>>{urls({2})});
    header->shareButton().click();
    EXPECT_EQ(uses, 2);
    EXPECT_EQ(sharing->shared, std::vector<QList<QUrl>>{urls({2})});
}

TEST_F(ShelfPageTest, WithNothingToSendToTheAirDropControlsAreNotOffered) {
    addFiles({"a.txt"});
    // Set before the page is made, so the page has to read the state at the start. Later in the
    // test it changes under a living page, which covers the other way in.
    sharing->available = false;
    sharing->shareable = false;
    sharing->change();
    ShelfPageView* page = makePage();
    settle();
    ShelfPageHeader* header = page->header();
    EXPECT_FALSE(header->airDropButton().isVisible());
    EXPECT_FALSE(header->shareButton().isVisible());
    // The paste button moves up beside the menu.
    EXPECT_NEAR(header->moreButton().x() - header->pasteButton().x(),
                header->moreButton().boundingRect().width() + 6, 0.5);
    EXPECT_FALSE(titles(*tile(*page, 0).contextMenu()).contains("Send with KDE Connect"));

    dragging.set(true);
    settle();
    DropChoiceView* zones = page->dropZones();
    ASSERT_NE(zones, nullptr);
    EXPECT_FALSE(zones->zone(1).isVisible());
    // With the AirDrop half hidden, the shelf half takes the full width of the view.
    EXPECT_DOUBLE_EQ(zones->zone(0).boundingRect().width(), zones->boundingRect().width());

    // A device turns up: both halves again, and the header's buttons once the drag ends.
    sharing->available = true;
    sharing->shareable = true;
    sharing->change();
    settle();
    // The zones pointer is kept across the change, as the same view lays itself out again. Two
    // halves with a gap between them are each less than half as wide as the view: with 424 and a
    // gap of 10, 207 against 212.
    EXPECT_TRUE(zones->zone(1).isVisible());
    EXPECT_LT(zones->zone(0).boundingRect().width(), zones->boundingRect().width() / 2);
    dragging.set(false);
    settle();
    ASSERT_NE(page->header(), nullptr);
    EXPECT_TRUE(page->header()->airDropButton().isVisible());
    EXPECT_TRUE(page->header()->shareButton().isVisible());
    EXPECT_TRUE(titles(*tile(*page, 0).contextMenu()).contains("Send with KDE Connect"));
}

// The page as a screen reader meets it: the header's title and count (or the chip), the
// handle and the icon buttons by their help texts, a tile per file with its kind and
// selection, and the drop zones by the words they show.
TEST_F(ShelfPageTest, ThePageReadsAsItsHeaderTilesAndZones) {
    addFiles({"notes.txt", "photo.png"});
    ShelfPageView* page = makePage();
    // The accessible tree is read from a view on the scene, so the page needs one here although
    // nothing is shown on a screen.
    QGraphicsView window(&scene);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    EXPECT_EQ(accessibleTree(root).join('\n').toStdString(),
              "StaticText 'Shelf' = 2\n"
              "StaticText 'Drag all'\n"
              "Button 'Paste from the clipboard' [Press]\n"
              "Button 'Share all' [Press]\n"
              "Button 'Send all with KDE Connect' [Press]\n"
              "ButtonMenu 'More' [Press]\n"
              "ListItem 'notes.txt' = plain text document [Press,Toggle,ShowMenu,Remove from "
              "Shelf]\n"
              "ListItem 'photo.png' = PNG image [Press,Toggle,ShowMenu,Remove from Shelf]");
    EXPECT_EQ(findAccessible(root, "photo.png")->text(QAccessible::Description),
              "Click to preview, Ctrl-click to select");

    // Toggling selects as a Ctrl-click does: the chip takes the title's place.
    accessiblePress(findAccessible(root, "notes.txt"), QAccessibleActionInterface::toggleAction());
    settle(0.5);
    EXPECT_TRUE(findAccessible(root, "notes.txt")->state().selected);
    EXPECT_EQ(accessibleTree(root).mid(0, 2).join('\n').toStdString(),
              "Button '1 selected' [Press]\n"
              "StaticText 'Drag 1'");
    // The buttons are found by their help texts, and these change with the selection. The name
    // sought has to be the one that fits the present state.
    EXPECT_EQ(findAccessible(root, "Send the selected files with KDE Connect")->role(), QAccessible::Button);
    accessiblePress(findAccessible(root, "Send the selected files with KDE Connect"),
                    QAccessibleActionInterface::pressAction());
    EXPECT_EQ(sharing->performed, std::vector<QList<QUrl>>{urls({0})});
    accessiblePress(findAccessible(root, "1 selected"), QAccessibleActionInterface::pressAction());
    settle(0.5);
    EXPECT_FALSE(page->hasSelection());

    // Pressing previews; the remove action takes the file away at once.
    accessiblePress(findAccessible(root, "photo.png"), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(QuickLookPreview::shared().urls(), urls({0, 1}));
    accessiblePress(findAccessible(root, "photo.png"), "Remove from Shelf");
    // Far shorter than the settling used elsewhere, to catch the tile while it is on its way out:
    // it must be gone from the tree before it has finished leaving.
    settle(0.05);
    EXPECT_EQ(findAccessible(root, "photo.png"), nullptr) << "a leaving tile is not read";
    settle();
    EXPECT_EQ(store->items().size(), 1u);

    // While files come in: the two halves, the AirDrop one pressable.
    dragging.set(true);
    dropSide.set(DropSide::airDrop);
    settle();
    EXPECT_EQ(accessibleTree(root).join('\n').toStdString(),
              "StaticText 'Shelf' = Keep them here\n"
              "Button 'KDE Connect' = Send them nearby [Press]");
    std::vector<QString> details;
    // Collects the new value whenever an item reports that its value changed. The function refers
    // to the local list, so it is taken out again as soon as the change has been seen.
    AccessibleItem::setSink([&](QAccessibleEvent& e) {
        if (e.type() == QAccessible::ValueChanged)
            details.push_back(QAccessible::queryAccessibleInterface(e.object())->text(QAccessible::Value));
    });
    airDropStatus.set(shelf::AirDropStatus::waiting);
    settle();
    AccessibleItem::setSink(nullptr);
    // Exactly one report is expected: the words of the AirDrop half change, while those of the
    // shelf half stay the same and must not be read out again.
    EXPECT_EQ(details, std::vector<QString>{"Pick who gets them"});
    accessiblePress(findAccessible(root, "KDE Connect"), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(choices, 1);
}
