/*
 * Checks the drags that start from the shelf's header handle and from single tiles, up to what a
 * drop target would receive. Mouse events sent to an item make it build a QDrag, which goes to a
 * replaceable runner instead of the desktop's loop. The fixture's runner notes the drag's contents
 * and offers it to a window of the app, which must not get it. Tests then compare the recorded
 * runs with the store's items, the selection and the count of uses. Others cover the pile of
 * icons, a tile deleted during its drag and the drag's life after the loop returns.
 */
#include "ShelfViewFixture.h"

#include "shelf/FilesDragSource.h"
#include "shelf/ShelfPageHeader.h"
#include "shelf/ShelfTile.h"
#include "shelf/ShelfTileGrid.h"

#include <QDrag>
#include <QDropEvent>
#include <QPointer>
#include <QWidget>

using namespace velmora;
using namespace velmora::test;

namespace {

// A window of the app that takes every drop offered to it.
class DropSite final : public QWidget {
public:
    DropSite() { setAcceptDrops(true); }
    int entered = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        ++entered;
        event->acceptProposedAction();
    }
};

// Stands in for the desktop's drag loop, which cannot run offscreen: records each drag
// and, while it runs, offers it to a window of the app.
class FilesDragTest : public ShelfViewFixture {
protected:
    // What one drag carried, and whether the app's own window was kept from seeing it.
    struct Run {
        QList<QUrl> urls;
        QStringList formats;
        QSize pixmap;
        QPoint hotSpot;
        bool refusedInside = false;
    };
    std::vector<Run> runs;
    DropSite site;
    // What else happens while the drag's loop runs.
    std::function<void()> meanwhile;
    QPointer<QDrag> lastDrag;
    // The runner is shared by all drag sources, so the old one is kept and put back by the
    // destructor; otherwise later drags would call a lambda holding a dead fixture. It is declared
    // last, so the members the lambda uses already exist when it is installed.
    FilesDragSource::Runner previous = FilesDragSource::setRunner([this](QDrag& drag) {
        lastDrag = &drag;
        // Runs before the drag is read below, so a test can delete the item that started it and
        // still prove that the drag's data survives.
        if (meanwhile) meanwhile();
        QDragEnterEvent enter(QPoint(5, 5), drag.supportedActions(), drag.mimeData(),
                              Qt::LeftButton, Qt::NoModifier);
        // The offer counts as refused only if it comes back unaccepted and the window's handler
        // did not run: the event has to be stopped on its way, not turned down by the window.
        const int before = site.entered;
        QCoreApplication::sendEvent(&site, &enter);
        runs.push_back({drag.mimeData()->urls(), drag.mimeData()->formats(),
                        drag.pixmap().deviceIndependentSize().toSize(), drag.hotSpot(),
                        !enter.isAccepted() && site.entered == before});
        // Tells the source that no target took the drop.
        return Qt::IgnoreAction;
    });
    ~FilesDragTest() override { FilesDragSource::setRunner(previous); }
};

} // namespace

TEST_F(FilesDragTest, TheHandleDragsTheChosenFilesOncePerPress) {
    addFiles({"c.txt", "b.txt", "a.txt"});
    ShelfPageView* page = makePage();
    FilesDragSource& source = page->header()->dragSource();
    const QPointF inside = source.boundingRect().center();

    // Nothing selected: every file, in the shelf's order.
    mouse(source, QEvent::GraphicsSceneMousePress, inside);
    // Six units of movement are enough to start the drag. The further move belongs to the same
    // press and must not start another.
    mouse(source, QEvent::GraphicsSceneMouseMove, inside + QPointF(6, 0));
    mouse(source, QEvent::GraphicsSceneMouseMove, inside + QPointF(20, 4));
    mouse(source, QEvent::GraphicsSceneMouseRelease, inside + QPointF(20, 4));
    ASSERT_EQ(runs.size(), 1u) << "a second drag in the same press is refused";
    EXPECT_EQ(runs[0].urls,
              (QList<QUrl>{store->items()[0].url, store->items()[1].url, store->items()[2].url}));
    EXPECT_EQ(runs[0].formats, QStringList{"text/uri-list"});
    EXPECT_TRUE(runs[0].refusedInside) << "the app's own windows take nothing";
    EXPECT_EQ(site.entered, 0);
    // The fixture's count of uses goes up once per drag, not once per file or move.
    EXPECT_EQ(uses, 1);
    EXPECT_FALSE(source.isDragging());
    QMimeData other;
    QDragEnterEvent later(QPoint(5, 5), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&site, &later);
    EXPECT_EQ(site.entered, 1) << "drops from elsewhere are taken again after the drag";

    // Selected last-to-first: only those, in the shelf's order; a new press drags again.
    page->setSelection({store->items()[2].id, store->items()[0].id});
    mouse(source, QEvent::GraphicsSceneMousePress, inside);
    mouse(source, QEvent::GraphicsSceneMouseMove, inside + QPointF(6, 0));
    ASSERT_EQ(runs.size(), 2u);
    // The ids were selected as third, then first, yet the files come out first, then third.
    EXPECT_EQ(runs[1].urls, (QList<QUrl>{store->items()[0].url, store->items()[2].url}));
    EXPECT_EQ(uses, 2);

    // A press and release without moving starts nothing.
    click(source, inside);
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(FilesDragTest, WithNoFilesNothingStartsAndTheNextMoveAsksAgain) {
    QList<QUrl> offered;
    int begun = 0, asked = 0;
    // The first callback is asked for the files when a move would start a drag; the second is
    // called once a drag really begins. The list is captured by reference, so the test can fill it
    // between moves.
    FilesDragSource source(
        [&] {
            ++asked;
            return offered;
        },
        [&] { ++begun; });
    scene.addItem(&source);
    source.setSize(QSizeF(80, 22));
    mouse(source, QEvent::GraphicsSceneMousePress, QPointF(10, 10));
    mouse(source, QEvent::GraphicsSceneMouseMove, QPointF(14, 10));
    // Finding no files does not use up the press, unlike a drag that ran: the next move asks
    // again.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(begun, 0);
    EXPECT_TRUE(runs.empty());
    offered = {url(makeFile("late.txt"))};
    mouse(source, QEvent::GraphicsSceneMouseMove, QPointF(18, 10));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(begun, 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].urls, offered);
    // The scene took ownership of a local object in addItem, so it is handed back before the
    // object goes out of scope.
    scene.removeItem(&source);
}

TEST_F(FilesDragTest, OutsideTheAppEveryOperationIsOfferedInsideNone) {
    // The argument says whether the target is inside the app.
    EXPECT_EQ(FilesDragSource::operations(false), Qt::CopyAction | Qt::LinkAction | Qt::MoveAction);
    EXPECT_EQ(FilesDragSource::operations(true), Qt::DropActions());
}

TEST_F(FilesDragTest, SixFilesPileFourIconsAndTheRestShareTheFourthPlace) {
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta, Qt::cyan};
    QList<QUrl> urls;
    for (int i = 0; i < 6; ++i)
        urls << QUrl::fromLocalFile(QStringLiteral("/f/%1").arg(i));
    // The file name is the index into the colours: /f/3 gives yellow. The icon comes from the
    // callback, so the paths need not exist. The last argument is the device pixel ratio.
    const QPixmap pile = FilesDragSource::pile(
        urls, [&](const QUrl& u) { return FakeThumbnails::image(colors[u.fileName().toInt()], 8); },
        2);
    // The figures fit icons 40 wide, each set 4 further along: 40 + 3 * 4 = 52. The point (42, 42)
    // is past the first icon, which ends at 40, but within the second, which ends at 44. Six files
    // make the pile no larger than four would.
    EXPECT_EQ(pile.deviceIndependentSize(), QSizeF(52, 52));
    const QImage image = pile.toImage();
    // Takes points in logical units and doubles them, since the image holds two pixels per unit.
    auto at = [&](double x, double y) { return image.pixelColor(int(x * 2), int(y * 2)); };
    EXPECT_EQ(at(2, 2), colors[0]) << "the first icon on top, centred on the pointer";
    EXPECT_EQ(at(42, 42), colors[1]) << "each lies over the next";
    EXPECT_EQ(at(46, 46), colors[2]);
    EXPECT_EQ(at(50, 50), colors[3]) << "the fifth and sixth draw nothing";
}

TEST_F(FilesDragTest, DraggingATileTakesOnlyItsFile) {
    addFiles({"b.txt", "a.txt"});
    ShelfPageView* page = makePage();
    // Both files are selected, so the run below shows that a tile ignores the selection, which the
    // header's handle follows.
    page->setSelection({store->items()[0].id, store->items()[1].id});
    ShelfTile* tile = page->grid()->tile(store->items()[1].id);
    ASSERT_NE(tile, nullptr);
    mouse(*tile, QEvent::GraphicsSceneMousePress, QPointF(30, 30));
    mouse(*tile, QEvent::GraphicsSceneMouseMove, QPointF(50, 30));
    mouse(*tile, QEvent::GraphicsSceneMouseMove, QPointF(60, 40));
    mouse(*tile, QEvent::GraphicsSceneMouseRelease, QPointF(60, 40));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].urls, QList<QUrl>{store->items()[1].url});
    EXPECT_TRUE(runs[0].refusedInside);
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(page->selection().size(), 2) << "a drag is not a click";

    // A file that is gone offers nothing to drop.
    QFile::remove(store->items()[0].url.toLocalFile());
    tile = page->grid()->tile(store->items()[0].id);
    mouse(*tile, QEvent::GraphicsSceneMousePress, QPointF(30, 30));
    mouse(*tile, QEvent::GraphicsSceneMouseMove, QPointF(50, 30));
    // The drag still runs, only with an empty list, whereas a FilesDragSource with no files starts
    // none.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[1].urls.isEmpty());
}

TEST_F(FilesDragTest, ATileRemovedWhileItsDragRunsIsLeftAlone) {
    addFiles({"b.txt", "a.txt"});
    ShelfPageView* page = makePage();
    // Copied, because removing the item from the store would leave a reference into its list
    // dangling.
    const ShelfItem item = store->items()[1];
    QPointer<ShelfTile> tile = page->grid()->tile(item.id);
    ASSERT_FALSE(tile.isNull());
    // Another display's page removes the file; its tile leaves and is deleted meanwhile.
    meanwhile = [&] {
        store->remove({item});
        // Lets the tile's removal finish, so it is really deleted while its own mouse handler is
        // still on the stack.
        settle();
    };
    mouse(*tile, QEvent::GraphicsSceneMousePress, QPointF(30, 30));
    // When the drag returns, the handler must not touch the tile again. No release follows, as
    // there is no tile left to receive it.
    mouse(*tile, QEvent::GraphicsSceneMouseMove, QPointF(50, 30));
    EXPECT_TRUE(tile.isNull()) << "the tile went during its own drag";
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(store->items().size(), 1u);
}

TEST_F(FilesDragTest, TheFilesStayOnTheDragForATargetThatAsksAfterTheDrop) {
    // An X11 target asks for the dropped data once it has the drop, after the drag's loop
    // has returned here: the drag and its files must still be there then.
    addFiles({"a.txt"});
    ShelfPageView* page = makePage();
    FilesDragSource& source = page->header()->dragSource();
    const QPointF inside = source.boundingRect().center();
    mouse(source, QEvent::GraphicsSceneMousePress, inside);
    mouse(source, QEvent::GraphicsSceneMouseMove, inside + QPointF(20, 4));
    mouse(source, QEvent::GraphicsSceneMouseRelease, inside + QPointF(20, 4));
    ASSERT_EQ(runs.size(), 1u);
    // Deferred deletions are flushed by name, because processEvents does not deliver them when no
    // event loop is running. A drag left to deleteLater would be gone after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_FALSE(lastDrag.isNull());
    EXPECT_EQ(lastDrag->mimeData()->urls(), QList<QUrl>{store->items()[0].url});
    // The drag outlives its source's handler, so the test frees it.
    delete lastDrag.data();
}
