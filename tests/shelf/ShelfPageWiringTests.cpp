/*
 * Runs a shelf page on the inputs that a real view model supplies, to show that the two are
 * connected in both directions. A paste on the page must reach the store and the notch, and an
 * AirDrop begun on the notch must reach the page. The fixture drives time by hand through the
 * scheduler shared with the clock.
 */
#include "notch/NotchViewModelFixture.h"
#include "shelf/DropChoiceView.h"
#include "shelf/ShelfPageHeader.h"
#include "shelf/ShelfPageView.h"
#include "ui/AnimationClock.h"

#include <QClipboard>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QMimeData>

using namespace velmora;
using namespace velmora::test;

namespace {

// A notch's shelf page over a real view model and shelf store.
class ShelfPageWiringTest : public NotchViewModelTest {
protected:
    AnimationClock clock{time.scheduler};
    QGraphicsScene scene;
    // The root view's drop state.
    Observable<bool> targeted{false};
    Observable<std::optional<DropSide>> side;

    ShelfPageWiringTest() { AnimationClock::setShared(&clock); }
    // The page's inputs read targeted and side, which are destroyed before the scene. Clearing the
    // scene here deletes the page while they and the shared clock still exist.
    ~ShelfPageWiringTest() override {
        scene.clear();
        AnimationClock::setShared(nullptr);
    }
    // Handling events can post more of them or add items, so this goes round three times with a
    // fresh list of items before it moves time on by a second.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            processPostedEvents();
            for (QGraphicsItem* item : scene.items())
                item->boundingRect();
        }
        time.scheduler.advance(1.0);
        processPostedEvents();
    }
};

} // namespace

TEST_F(ShelfPageWiringTest, APasteMarksTheShelfAwaitedAndAnAirDropTakesThePage) {
    NotchViewModel& notch = model();
    shelve(2);
    auto* page = new ShelfPageView(
        shelf, ShelfPageView::inputs(
                   notch, [&] { return targeted.get(); }, [&] { return side.get(); }));
    scene.addItem(page);
    settle();
    ASSERT_NE(page->header(), nullptr);
    EXPECT_FALSE(shelf.isAwaited());

    auto* mime = new QMimeData;
    const QString pasted = shelfFiles.filePath("pasted.txt");
    // Opening for writing creates an empty file, and the temporary object closes it at the end of
    // the statement.
    QFile(pasted).open(QIODevice::WriteOnly);
    mime->setUrls({QUrl::fromLocalFile(pasted)});
    QGuiApplication::clipboard()->setMimeData(mime);
    page->header()->pasteButton().click();
    EXPECT_TRUE(shelf.isAwaited());
    EXPECT_EQ(notch.page(), NotchViewModel::Page::shelf);
    EXPECT_EQ(notch.state(), NotchViewModel::State::open);

    // A drop on the AirDrop half keeps the page on the drop zones until the picker closes.
    QMimeData files;
    files.setUrls({shelf.items()[0].url});
    notch.sendToAirDrop(ItemProvider::fromMimeData(files));
    settle();
    ASSERT_NE(page->dropZones(), nullptr);
    EXPECT_EQ(page->dropZones()->zone(1).look().detail, "Pick who gets them");

    // The root's own drop state is read as well.
    side.set(DropSide::shelf);
    targeted.set(true);
    settle();
    EXPECT_DOUBLE_EQ(page->dropZones()->zone(0).targeted(), 1);
}
