/*
 * Sends synthetic drag events to a notch view and checks where the dropped files end up. The
 * fixture writes real files, wraps them as URL mime data and delivers each event straight to the
 * view. A drag runs in a fixed order: enter, let the event loop turn so the notch opens on its
 * shelf page, settle the animation, then move and drop. One test bypasses the view and drives the
 * drop delegate directly, reading its results from two observables.
 */
#include "NotchViewFixture.h"

#include "notchui/NotchDropDelegate.h"

#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>

using namespace velmora;
using namespace velmora::test;
using State = NotchViewModel::State;
using Page = NotchViewModel::Page;

namespace {

class NotchDropTest : public NotchViewTest {
protected:
    // `count` real files to drag.
    std::unique_ptr<QMimeData> files(int count) {
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i) {
            const QString path = dragged.filePath(QStringLiteral("drag%1.txt").arg(i));
            QFile file(path);
            // A non-fatal check, since an ASSERT_ macro needs a function that returns void.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // The text reaches the disk when `file` is destroyed at the end of the iteration,
            // before a drag can use the URL.
            file.write("x");
            urls << QUrl::fromLocalFile(path);
        }
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }

    // One drag event at `x` of the notch's frame (0 its left edge), half-way down.
    bool send(QEvent::Type type, const QMimeData* data, double x) {
        const QRectF frame = v().presentedFrame().rect();
        const QPointF pos(frame.left() + x, frame.height() / 2);
        QGraphicsSceneDragDropEvent event(type);
        event.setMimeData(data);
        event.setPos(pos);
        event.setScenePos(v().mapToScene(pos));
        event.setProposedAction(Qt::CopyAction);
        event.setPossibleActions(Qt::CopyAction);
        // Goes directly to the item, so the position needs no hit test; the acceptance flag is
        // then the view's answer.
        scene.sendEvent(&v(), &event);
        return event.isAccepted();
    }
    // Enters, moves to `share` of the width once the shelf page is open, and drops there.
    void dropAt(const QMimeData* data, double share) {
        // A failed ASSERT_ leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(send(QEvent::GraphicsSceneDragEnter, data, 20));
        turn();
        settle(0.6);
        // Read after the opening has settled, so the share applies to the open frame, not the
        // closed one.
        const double x = v().frameSize().width() * share;
        send(QEvent::GraphicsSceneDragMove, data, x);
        send(QEvent::GraphicsSceneDrop, data, x);
    }

    // Deleted with the fixture, so the files are still on disk while the shelf loads them after
    // the drop.
    QTemporaryDir dragged;
};

} // namespace

TEST_F(NotchDropTest, TwoFilesDroppedOnTheLeftHalfGoOntoTheShelf) {
    view();
    turn();
    const auto data = files(2);
    ASSERT_TRUE(send(QEvent::GraphicsSceneDragEnter, data.get(), 20));
    EXPECT_TRUE(v().isDropTargeted());
    turn();
    EXPECT_EQ(vm().state(), State::open) << "a drag opens the notch on the shelf";
    EXPECT_EQ(vm().page(), Page::shelf);
    settle(0.6);
    send(QEvent::GraphicsSceneDragMove, data.get(), 20);
    EXPECT_EQ(v().dropSide(), DropSide::shelf);
    send(QEvent::GraphicsSceneDrop, data.get(), 20);
    EXPECT_FALSE(v().isDropTargeted());
    EXPECT_EQ(v().dropSide(), std::nullopt);
    EXPECT_TRUE(shelf.isAwaited());
    // Dropped items load off the main thread.
    ASSERT_TRUE(waitUntil([&] { return shelf.items().size() == 2; }, 20000));
    EXPECT_TRUE(sharing->made.empty());
}

TEST_F(NotchDropTest, WithNothingToSendToFilesDroppedOnTheRightHalfGoOntoTheShelf) {
    sharing->available = false;
    sharing->change();
    view();
    turn();
    const auto data = files(2);
    // 0.9 of the width lies well inside the right half, which would otherwise select AirDrop.
    dropAt(data.get(), 0.9);
    EXPECT_EQ(vm().airDropStatus(), std::nullopt) << "no send begins";
    EXPECT_TRUE(shelf.isAwaited());
    ASSERT_TRUE(waitUntil([&] { return shelf.items().size() == 2; }, 20000));
    EXPECT_TRUE(sharing->made.empty());
}

TEST_F(NotchDropTest, TheSideFollowsThePointerOnlyOnTheOpenShelfPage) {
    view();
    turn();
    const auto data = files(1);
    const double width = v().frameSize().width();
    Observable<bool> targeted{false};
    Observable<std::optional<DropSide>> side;
    NotchDropDelegate delegate(vm(), targeted, side, width);
    delegate.track(QPointF(width - 1, 0));
    EXPECT_EQ(side.peek(), std::nullopt) << "closed: no side";
    vm().open();
    vm().setPage(Page::shelf);
    // The halves meet at width / 2, and that exact point belongs to AirDrop: for a width of 200,
    // 99.99 gives the shelf and 100 gives AirDrop.
    const std::pair<double, std::optional<DropSide>> cases[] = {
        {0, DropSide::shelf},
        {width / 2 - 0.01, DropSide::shelf},
        {width / 2, DropSide::airDrop},
        {width, DropSide::airDrop},
    };
    for (const auto& [x, expected] : cases) {
        delegate.track(QPointF(x, 5));
        EXPECT_EQ(side.peek(), expected) << x;
    }
    delegate.dropExited();
    EXPECT_FALSE(targeted.peek());
    EXPECT_EQ(side.peek(), std::nullopt);

    // While the setup is shown the shelf page cannot open: a drop goes to the shelf.
    vm().setSetup(setupAt(SetupModel::Step::welcome));
    vm().setPage(Page::setup);
    // The same x would give AirDrop on the open shelf page; here the drag is targeted but has no
    // side.
    delegate.dropEntered(QPointF(width - 1, 5));
    EXPECT_EQ(side.peek(), std::nullopt);
    EXPECT_TRUE(targeted.peek());
}

TEST_F(NotchDropTest, ADragWithNothingToTakeIsRefused) {
    view();
    turn();
    QMimeData empty;
    EXPECT_FALSE(NotchDropDelegate::validateDrop(empty));
    EXPECT_FALSE(send(QEvent::GraphicsSceneDragEnter, &empty, 20));
    EXPECT_FALSE(v().isDropTargeted());
    EXPECT_EQ(vm().state(), State::closed);
    QMimeData text;
    text.setText("hello");
    EXPECT_TRUE(NotchDropDelegate::validateDrop(text)) << "any item will do";
}
