/*
 * Checks how a shelf store sends files over AirDrop, from the call to airDrop to the callback that
 * says whether they were sent. Sharing services, the window list, the scheduler and the clock are
 * all moved by hand: a test starts a send, shows or hides a picker, raises onDidShare or
 * onDidFail, then advances the scheduler so the session looks again. Time-outs follow the
 * scheduler, while the age of a copy follows the clock. Tests of a copy's lifetime therefore move
 * the clock and then either build a new store or advance the scheduler too.
 */
#include "ShelfFixture.h"

#include "shelf/AirDropSession.h"

#include <QApplication>
#include <QFileDialog>
#include <QMimeData>

using namespace velmora;
using namespace velmora::test;

namespace {

class AirDropTest : public ShelfFixture {
protected:
    std::unique_ptr<ShelfStore> store = makeStore();
    // One entry per finished send, in the order they finish, so comparing the whole list also
    // catches a callback that runs twice.
    std::vector<bool> results;
    std::function<void(bool)> record() {
        return [this](bool sent) { results.push_back(sent); };
    }
    // The newest service made. With two sends under way, keep a reference to the first service
    // before starting the second; calling this before a service was made would read the back of an
    // empty list.
    FakeSharingService& service() { return *sharing->made.back(); }
};

TEST_F(AirDropTest, NothingToSendNoServiceOrItemsItCannotTakeFailAtOnce) {
    const QString a = makeFile("a");
    // No scheduler step or event turn follows these calls, so the callbacks must have run by the
    // time airDrop returns.
    store->airDrop(QList<QUrl>{}, record());
    sharing->canSend = false;
    store->airDrop(QList<QUrl>{url(a)}, record());
    sharing->available = false;
    store->airDrop(QList<QUrl>{url(a)}, record());
    EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(store->airDropCount(), 0u);
    EXPECT_TRUE(sharing->performed.empty());
}

TEST_F(AirDropTest, SendEndsWhenThePickerClosesWithWhetherItWasShared) {
    const QString a = makeFile("a");
    store->airDrop(QList<QUrl>{url(a)}, record());
    ASSERT_EQ(sharing->performed, std::vector<QList<QUrl>>{{url(a)}});
    EXPECT_EQ(store->airDropCount(), 1u);
    windows->showPicker();
    scheduler.advance(8.0); // the picker stays open past the time-out
    EXPECT_TRUE(results.empty());
    // Sharing does not end the send by itself: the outcome is held until a later step finds the
    // picker gone.
    service().onDidShare();
    windows->hidePicker();
    scheduler.advance(0.5);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(store->airDropCount(), 0u);

    store->airDrop(QList<QUrl>{url(a)}, record());
    windows->showPicker();
    // The session needs a step with the picker listed to notice it before it goes. The whole send
    // lasts 1.5 seconds, so it is the vanished picker, not the time-out, that ends it as not sent.
    scheduler.advance(1.0);
    windows->list.clear();
    scheduler.advance(0.5);
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
}

TEST_F(AirDropTest, PickerThatNeverShowsEndsTheSendJustAfterFiveSeconds) {
    store->airDrop(QList<QUrl>{url(makeFile("a"))}, record());
    // At exactly 5.0 seconds the send is still waiting; the limit has to be passed, not just
    // reached.
    scheduler.advance(5.0);
    EXPECT_TRUE(results.empty());
    scheduler.advance(0.5);
    EXPECT_EQ(results, std::vector<bool>{false});
}

TEST_F(AirDropTest, FailureEndsTheSessionOnceAndTwoSendsEndOnTheirOwn) {
    const QString a = makeFile("a"), b = makeFile("b");
    std::vector<bool> first, second;
    store->airDrop(QList<QUrl>{url(a)}, [&](bool sent) { first.push_back(sent); });
    // Taken now, because after the next airDrop service() means the second send's service.
    FakeSharingService& failing = service();
    store->airDrop(QList<QUrl>{url(b)}, [&](bool sent) { second.push_back(sent); });
    EXPECT_EQ(store->airDropCount(), 2u);
    windows->showPicker();
    // Unlike a share, a failure reports at once, even with the picker still on screen. That picker
    // counts for both sends, so the second must carry on.
    failing.onDidFail();
    EXPECT_EQ(first, std::vector<bool>{false});
    EXPECT_EQ(store->airDropCount(), 1u);
    processPostedEvents();
    service().onDidShare();
    windows->hidePicker();
    scheduler.advance(10.0);
    EXPECT_EQ(first, std::vector<bool>{false});
    EXPECT_EQ(second, std::vector<bool>{true});
    EXPECT_EQ(store->airDropCount(), 0u);
}

TEST_F(AirDropTest, DroppedFilesAreSentAsTheyAreAndDroppedDataAsCopies) {
    const QString a = makeFile("a");
    QMimeData fileDrop;
    fileDrop.setUrls({url(a)});
    store->airDrop(ItemProvider::fromMimeData(fileDrop), record());
    ASSERT_TRUE(waitUntil([&] { return !sharing->performed.empty(); }));
    EXPECT_EQ(sharing->performed[0], QList<QUrl>{url(a)});
    EXPECT_TRUE(storageFolders().isEmpty());
    // Ends this send as not sent, the first false in the results below.
    service().onDidFail();

    QMimeData dataDrop;
    dataDrop.setData("image/png", "png");
    // The suggested name has no extension; the copy gets .png from its image/png type.
    dataDrop.setData("application/x-kde-suggestedfilename", "picture");
    store->airDrop(ItemProvider::fromMimeData(dataDrop), record());
    ASSERT_TRUE(waitUntil([&] { return sharing->performed.size() == 2; }));
    ASSERT_EQ(sharing->performed[1].size(), 1);
    const QString copy = sharing->performed[1][0].toLocalFile();
    EXPECT_EQ(QFileInfo(copy).fileName(), "picture.png");
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(store->items().empty()) << "a copy for sending does not join the shelf";
    // No picker was shown for this send, so it ends by time-out: 5.5 seconds is just past the
    // limit of five.
    scheduler.advance(5.5);
    EXPECT_EQ(results, (std::vector<bool>{false, false}));

    store->airDrop(std::vector<ItemProvider>{}, record());
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    EXPECT_FALSE(results.back());
}

TEST_F(AirDropTest, ACopyMadeForSendingOutlivesTheSendForADayUnlessItsFolderChanged) {
    // Runs one whole send that succeeds and returns the path of its copy. The picker must be seen
    // in one step and be gone in the next for the send to end. The check on waitUntil is an EXPECT
    // because ASSERT macros cannot be used in a lambda that returns a value.
    auto sendData = [&](const QByteArray& name) {
        QMimeData drop;
        drop.setData("image/png", "png");
        drop.setData("application/x-kde-suggestedfilename", name);
        const std::size_t before = sharing->performed.size();
        store->airDrop(ItemProvider::fromMimeData(drop), record());
        EXPECT_TRUE(waitUntil([&] { return sharing->performed.size() == before + 1; }));
        const QString copy = sharing->performed.back().value(0).toLocalFile();
        service().onDidShare();
        windows->showPicker();
        scheduler.advance(0.5);
        windows->list.clear();
        scheduler.advance(0.5);
        return copy;
    };
    const QString kept = sendData("photo");
    EXPECT_EQ(results, std::vector<bool>{true});
    // Puts the two copies an hour apart in age, so that one can fall due while the other is not.
    clock.advance(3600);
    const QString changed = sendData("scan");
    scheduler.advance(10.0);
    ASSERT_TRUE(QFile::exists(kept)) << "the device may fetch it once it connects";
    ASSERT_TRUE(QFile::exists(changed));
    makeFile("other.txt");
    ASSERT_TRUE(QFile::copy(files + "/other.txt", QFileInfo(changed).path() + "/mine.txt"));

    // The first copy is now 3600 + lifetime - 3601 = lifetime - 1 seconds old, the second an hour
    // younger.
    clock.advance(ShelfStore::sentCopyLifetime - 3601);
    // A new store stands for a restart of the app: it finds the sent copies through the shared
    // defaults and clears those that are due as it starts.
    store = makeStore();
    EXPECT_TRUE(QFile::exists(kept)) << "not a day yet";
    clock.advance(1);
    // A copy is due at exactly its lifetime, not one second later.
    store = makeStore();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(kept).path()));
    EXPECT_TRUE(QFile::exists(changed)) << "the copy's own time is not up";
    // Brings the second copy to exactly its lifetime. Its folder now also holds mine.txt, so the
    // folder stays whole and its record is dropped, which keeps later starts from trying again.
    clock.advance(3600);
    store = makeStore();
    EXPECT_TRUE(QFile::exists(changed)) << "a folder holding another file is left alone";
    EXPECT_TRUE(QFile::exists(QFileInfo(changed).path() + "/mine.txt"));
    EXPECT_FALSE(defaults.object(ShelfStore::sentCopiesKey).isValid()) << "and forgotten";
    EXPECT_TRUE(store->items().empty());
}

TEST_F(AirDropTest, ACopyMadeForSendingGoesADayLaterWhileTheAppRuns) {
    QMimeData drop;
    drop.setData("text/plain", "note");
    store->airDrop(ItemProvider::fromMimeData(drop), record());
    ASSERT_TRUE(waitUntil([&] { return !sharing->performed.empty(); }));
    const QString copy = sharing->performed[0].value(0).toLocalFile();
    scheduler.advance(5.5);
    ASSERT_EQ(results, std::vector<bool>{false});
    // The clock moves before the scheduler, so a timer that fires reads the new time. The
    // scheduler stands at 5.5 + lifetime - 6 = lifetime - 0.5 here, and half a second past the
    // lifetime after the last step, when the clock reads exactly the lifetime.
    clock.advance(ShelfStore::sentCopyLifetime - 1.0);
    scheduler.advance(ShelfStore::sentCopyLifetime - 6.0);
    EXPECT_TRUE(QFile::exists(copy));
    clock.advance(1.0);
    scheduler.advance(1.0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).path()));
    EXPECT_FALSE(defaults.object(ShelfStore::sentCopiesKey).isValid());
}

TEST_F(AirDropTest, ShelfItemsAreSentInOrder) {
    const QString a = makeFile("a"), b = makeFile("b");
    store->add({url(a), url(b)}, false);
    store->airDrop(store->items());
    EXPECT_EQ(sharing->performed, (std::vector<QList<QUrl>>{{url(a), url(b)}}));
}

TEST_F(AirDropTest, OpenPanelGivesTheChosenFilesAndNothingWhenCancelled) {
    const QString a = makeFile("a");
    // Finds the visible file dialog, passing over a closed one that still exists. The cast on the
    // null result gives both returns the same type, which the lambda's deduced return type
    // requires.
    auto openPanel = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
                return dialog;
        return static_cast<QFileDialog*>(nullptr);
    };
    std::vector<QList<QUrl>> chosen;
    store->chooseFilesForAirDrop([&](QList<QUrl> urls) { chosen.push_back(urls); });
    ASSERT_TRUE(openPanel());
    // In the home folder, not wherever the app was started from.
    ASSERT_NE(QDir::currentPath(), QDir::homePath());
    EXPECT_EQ(openPanel()->directory().absolutePath(), QDir::homePath());
    openPanel()->reject();
    processPostedEvents();
    EXPECT_TRUE(chosen.empty());

    store->chooseFilesForAirDrop([&](QList<QUrl> urls) { chosen.push_back(urls); });
    QFileDialog* panel = openPanel();
    ASSERT_TRUE(panel);
    const QString folder = makeFile("folder/");
    panel->setDirectory(files);
    // Several names go into the dialog's name field as quoted strings separated by spaces; here
    // they are a file and a folder.
    panel->selectFile("\"a\" \"folder\"");
    // QFileDialog makes accept() protected, but it is public in QDialog, and the virtual call
    // still reaches the dialog's own version.
    static_cast<QDialog*>(panel)->accept();
    processPostedEvents();
    EXPECT_EQ(chosen, (std::vector<QList<QUrl>>{{url(a), url(folder)}}));
}

TEST(AirDropSessionTest, PickerIsAVisibleWindowWhoseClassBeginsWithSHK) {
    EXPECT_TRUE(AirDropSession::isPicker({"SHKSharingServicePicker", true}));
    // One case breaks one condition each: hidden, prefix not at the start, wrong letter case.
    EXPECT_FALSE(AirDropSession::isPicker({"SHKSharingServicePicker", false}));
    EXPECT_FALSE(AirDropSession::isPicker({"NSPanelSHK", true}));
    EXPECT_FALSE(AirDropSession::isPicker({"shkPicker", true}));
}

} // namespace
