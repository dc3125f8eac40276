#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "ui/RollingText.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QGraphicsScene>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

class RollingTextTest : public testing::Test {
protected:
    void SetUp() override { scene.addItem(text); }
    void show(const QString& s, QColor colour = Qt::white, bool reduceMotion = false) {
        text->update(s, 13, colour, true, reduceMotion);
    }
    void settle() { scheduler.advance(1.0); }

    test::ManualScheduler scheduler;
    AnimationClock clock{scheduler};
    QGraphicsScene scene;
    RollingText* text = new RollingText(nullptr, clock);
};

} // namespace

TEST(RollingTextCharacters, AreGraphemeClusters) {
    EXPECT_EQ(RollingText::characters("1:05"), (QStringList{"1", ":", "0", "5"}));
    // An e with a combining accent and a flag are one character each.
    EXPECT_EQ(RollingText::characters(QStringLiteral("e\u0301\U0001F1EB\U0001F1F7")).size(), 2);
    EXPECT_TRUE(RollingText::characters("").isEmpty());
}

TEST_F(RollingTextTest, PairsFromTheRightAndRollsOnlyWhatChanged) {
    show("10:00");
    EXPECT_EQ(text->leavingCount(), 0); // the first text appears at once
    const QPointF colonBefore = text->glyphPositions()[2];

    show("9:59");
    // Paired from the right: the colon keeps its glyph and glides to the re-centred
    // place; the other four old characters roll out.
    EXPECT_EQ(text->leavingCount(), 4);
    EXPECT_EQ(text->glyphPositions()[1], colonBefore); // still where it was, moving
    settle();
    EXPECT_EQ(text->leavingCount(), 0);
    EXPECT_EQ(text->glyphPositions()[1], text->frameAt(1).topLeft());
    EXPECT_NE(text->frameAt(1).topLeft(), colonBefore);

    show("9:58");
    EXPECT_EQ(text->leavingCount(), 1); // only the last digit rolls
    settle();

    const int images = text->cachedImageCount();
    show("9:58");
    EXPECT_EQ(text->leavingCount(), 0);
    EXPECT_EQ(text->cachedImageCount(), images);
}

TEST_F(RollingTextTest, StyleChangesRedrawWithoutAnimationAndEmptyTextLeavesNothing) {
    show("5:00");
    snapshot(scene, QRectF(-10, -10, 60, 40));
    EXPECT_GT(text->cachedImageCount(), 0);
    const auto positions = text->glyphPositions();
    show("5:00", Qt::red);
    EXPECT_EQ(text->cachedImageCount(), 0);
    EXPECT_EQ(text->leavingCount(), 0);
    EXPECT_EQ(text->glyphPositions(), positions);

    text->update("5:00", 26, Qt::red, true, false); // a new size re-places at once
    EXPECT_EQ(text->leavingCount(), 0);
    EXPECT_EQ(text->glyphPositions()[2], text->frameAt(2).topLeft());
    EXPECT_NE(text->glyphPositions()[2], positions[2]);

    show("");
    EXPECT_EQ(text->leavingCount(), 4);
    settle();
    EXPECT_EQ(text->leavingCount(), 0);
    EXPECT_TRUE(text->glyphPositions().empty());

    // Off screen, changes are immediate.
    scene.removeItem(text);
    text->update("1:00", 13, Qt::white, true, false);
    text->update("0:59", 13, Qt::white, true, false);
    EXPECT_EQ(text->leavingCount(), 0);
    delete text;
}

TEST_F(RollingTextTest, CountingDownRollsUpwardsAndImagesFollowTheScale) {
    show("1:00");
    show("0:59");
    scheduler.advance(0.06);
    const QImage mid = snapshot(scene, QRectF(-10, -14, 60, 44), 2, Qt::black);
    savePng(mid, test::snapshotPath("rolling-1-00-to-0-59"));
    settle();
    const int atTwo = text->cachedImageCount();
    snapshot(scene, QRectF(-10, -14, 60, 44), 3, Qt::black);
    EXPECT_GT(text->cachedImageCount(), atTwo); // rendered again for 3 pixels per point
    const QImage end = snapshot(scene, QRectF(-10, -14, 60, 44), 2, Qt::black);
    savePng(end, test::snapshotPath("rolling-0-59"));
    // Something white is drawn where the text sits.
    bool lit = false;
    for (int x = 20; x < 100 && !lit; ++x)
        for (int y = 20; y < 60 && !lit; ++y)
            lit = end.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(lit);

    show("0:58", Qt::white, true);
    scheduler.advance(0.05);
    EXPECT_EQ(text->leavingCount(), 1);
}
