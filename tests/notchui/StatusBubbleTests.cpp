/*
 * Checks the bubble beside the notch in three ways: as plain geometry, as the text it shows and as
 * pixels in a rendered scene. Position and opacity are functions of a progress from 0 to 1, and
 * the capsule and the neck that joins it to the notch must agree on them. The fixture therefore
 * builds both from the same values. Picture tests add items to the scene, move time on so that
 * layout and countdown catch up, then render and sample points.
 */
#include "../timer/TimerViewFixture.h"
#include "support/AccessibleTree.h"

#include "notchui/StatusBubble.h"
#include "timer/TickLayers.h"

#include <QImage>
#include <QPainter>

using namespace velmora;

namespace {

class StatusBubbleTest : public test::TimerViewTest {
protected:
    static constexpr QSizeF bubble{96, 26};

    // Neck and bubble get the same size, top, progress and y, because each works out the capsule's
    // place for itself. The top is 35: the 32-point notch plus a gap of 3. The scene owns both
    // items, so the returned pointer dies with scene.clear().
    TimerBubble* makeBubble(std::optional<BubbleContent> content, double progress, double y,
                            bool minimal = false) {
        auto* neck = new TimerBubbleNeck;
        neck->setBubble(bubble);
        neck->setNotchHeight(32);
        neck->setTop(3 + 32);
        neck->setProgress(progress);
        neck->setPos(0, y);
        scene.addItem(neck);
        auto* b = new TimerBubble(nullptr, time.clock, time.scheduler, animations);
        b->setBubble(bubble);
        b->setTop(3 + 32);
        b->setContent(std::move(content));
        b->setMinimal(minimal);
        b->setProgress(progress);
        b->setPos(0, y);
        // Added after the neck, so at equal z values the capsule paints over the neck's copy of
        // it.
        scene.addItem(b);
        return b;
    }
    Meeting meeting() {
        Meeting m;
        m.title = "Standup";
        m.color = QColor(80, 160, 255);
        return m;
    }
};

} // namespace

TEST(StatusBubbleMath, SlideAndContentFade) {
    // For a 60-point capsule the slide runs from 44 - 60 - 4 = -20 to 55, so progress 0.5 gives
    // -20 + 37.5 = 17.5. The contents are still invisible there and half visible at 0.875. Under
    // reduced motion the capsule stands at 55 throughout and the opacity equals the progress.
    struct Case {
        double progress;
        bool reduceMotion;
        double x, opacity;
    } cases[] = {{0, false, -20, 0},
                 {0.5, false, 17.5, 0},
                 {0.875, false, 45.625, 0.5},
                 {1, false, 55, 1},
                 {0.4, true, 55, 0.4}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(TimerBubble::capsuleX(c.progress, 60, c.reduceMotion), c.x) << c.progress;
        EXPECT_DOUBLE_EQ(TimerBubble::contentOpacity(c.progress, c.reduceMotion), c.opacity);
    }
    EXPECT_DOUBLE_EQ(TimerBubble::contentScale(0.5), 0.925);
}

TEST_F(StatusBubbleTest, ValuesAndLabelsOfEachKind) {
    const QDateTime now = time.clock.now();
    AgentMonitor::Session working;
    working.workingSince = now.addSecs(-75);
    // Has no workingSince. Placed ahead of the working session in a case below, it makes the value
    // 0:00 and not 1:15.
    AgentMonitor::Session idle;
    struct Case {
        BubbleContent content;
        QString value, label;
    } cases[] = {
        {{BubbleContent::MeetingCard{meeting(), MeetingAlerts::Phase::upcoming(3)}},
         "3 min",
         "Standup"},
        {{BubbleContent::MeetingCard{meeting(), MeetingAlerts::Phase::started()}},
         "Now",
         "Standup"},
        {{BubbleContent::Agents{{working}}}, "1:15", "Coding agents at work"},
        {{BubbleContent::Agents{{}}}, "0:00", "Coding agents at work"},
        {{BubbleContent::Agents{{idle, working}}}, "0:00", "Coding agents at work"},
        {{BubbleContent::Shelf{1}}, "One file waiting", "Shelf"},
        {{BubbleContent::Shelf{0}}, "0 files waiting", "Shelf"},
        {{BubbleContent::Shelf{12}}, "12 files waiting", "Shelf"},
        {{BubbleContent::Timer{&timer}}, "0:00", "Timer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bubbleValue(c.content, now), c.value);
        EXPECT_EQ(bubbleLabel(c.content), c.label);
    }
    EXPECT_EQ(bubbleLabel(std::nullopt), "");

    // 600 seconds less 475 leaves 125, read as 2:05. The 30 seconds after the pause must not be
    // taken off.
    timer.start(10);
    time.advance(600 - 125);
    timer.pause();
    time.advance(30);
    EXPECT_EQ(bubbleValue({BubbleContent::Timer{&timer}}, time.clock.now()), "2:05");
}

TEST_F(StatusBubbleTest, RendersTheFourKindsAndTheSlide) {
    timer.start(10);
    time.advance(148.5); // 75 % left once the bubbles are shown
    const BubbleContent kinds[] = {
        {BubbleContent::Timer{&timer}},
        {BubbleContent::MeetingCard{meeting(), MeetingAlerts::Phase::upcoming(3)}},
        {BubbleContent::Agents{{}}},
        {BubbleContent::Shelf{3}}};
    std::vector<TimerBubble*> bubbles;
    for (int i = 0; i < 4; ++i)
        bubbles.push_back(makeBubble(kinds[i], 1, i * 70, i == 3));
    auto* sliding = makeBubble(kinds[0], 0.5, 280);
    auto* hidden = makeBubble(std::nullopt, 0, 350);
    scene.addRect(QRectF(0, 0, 44, 420), Qt::NoPen, QColor(30, 30, 30)); // where the notch ends
    // Brings the elapsed time to 148.5 + 1.5 = 150 of 600 seconds, so 450 are left: the 7:30 and
    // the three-quarter ring checked below.
    advance(1.5);
    const QImage image = render(QRectF(0, 0, 200, 420), "bubbles");

    // The timer bubble: a black capsule at x 55..151 with an amber ring at its 75 % mark.
    const QRectF capsule = bubbles[0]->capsuleRect();
    EXPECT_EQ(capsule.left(), 55);
    EXPECT_EQ(test::pixel(image, capsule.center() + QPointF(30, -10)), QColor(Qt::black));
    // Rims: the timer's deep orange, the meeting's own colour, white for the others.
    auto rim = [&](int i) { return test::pixel(image, {103, i * 70 + 35 + 26 - 0.6}); };
    EXPECT_TRUE(test::isOrange(rim(0)));
    EXPECT_GT(rim(1).blue(), rim(1).red());
    EXPECT_GT(rim(2).lightness(), 40);
    EXPECT_EQ(bubbles[0]->accessibilityValue(), "7:30");
    EXPECT_EQ(test::accessibleLineOf(bubbles[0]),
              "Button '" + bubbles[0]->accessibilityLabel().toStdString() + "' = 7:30 [Press]");
    // The half-slid capsule shows only right of x = 44, and without contents.
    EXPECT_EQ(sliding->capsuleRect().left(), 44 - 96 - 4 + 0.5 * (55 - (44 - 96 - 4)));
    // The left edge is at -56 + 55.5 = -0.5, so the capsule spans -0.5 to 95.5. Both samples fall
    // within that span, but only the one right of 44 may show its black.
    EXPECT_EQ(test::pixel(image, {46, 280 + 40}), QColor(Qt::black));
    EXPECT_EQ(test::pixel(image, {40, 280 + 40}), QColor(30, 30, 30));
    // Nothing at progress 0, and it takes no clicks.
    EXPECT_TRUE(hidden->shape().isEmpty());
    EXPECT_EQ(test::pixel(image, {100, 350 + 45}), QColor(Qt::black));

    int opened = 0;
    bubbles[0]->open = [&] { ++opened; };
    EXPECT_TRUE(bubbles[0]->shape().contains(capsule.center() + QPointF(40, 0)));
    EXPECT_FALSE(bubbles[0]->shape().contains(QPointF(20, capsule.center().y())));
}

TEST_F(StatusBubbleTest, TheTimerRingInTheBubbleAt25And75Percent) {
    const BubbleContent content{BubbleContent::Timer{&timer}};
    for (double share : {0.25, 0.75}) {
        // Deletes the last round's neck and bubble; the cancel that follows ends its countdown, so
        // start begins a fresh ten minutes.
        scene.clear();
        timer.cancel();
        timer.start(10);
        // For a share of 0.25 this is 449 seconds. The later 1.2 make it 450.2, leaving 149.8 of
        // 600, just under a quarter.
        time.advance(600 * (1 - share) - 1);
        auto* b = makeBubble(content, 1, 0, true);
        advance(1.2);
        const QImage image =
            render(QRectF(0, 0, 200, 70), QStringLiteral("minimal-%1").arg(int(share * 100)));
        const QPointF centre = b->capsuleRect().center();
        const double r = (14 - 2.2) / 2;
        // Turn 0 is the top of the ring and turns run clockwise, because y points down: 0.25 gives
        // (r, 0), the rightmost point.
        auto onRing = [&](double turn) {
            const double a = turn * 2 * M_PI;
            return test::pixel(image, centre + QPointF(std::sin(a) * r, -std::cos(a) * r));
        };
        // The samples lie a tenth of a turn before and after the arc's end: 0.15 and 0.35 for a
        // quarter, 0.65 and 0.85 for three quarters.
        EXPECT_TRUE(test::isOrange(onRing(share - 0.1))) << share;
        EXPECT_FALSE(test::isOrange(onRing(share + 0.1))) << share;
    }
}

TEST_F(StatusBubbleTest, TheNeckMeltsOnlyWhileSlidingAndNeverUnderReduceMotion) {
    TimerBubbleNeck neck;
    neck.setBubble({60, 24});
    neck.setNotchHeight(32);
    neck.setProgress(0.5);
    const auto [notch, copy] = neck.shapes();
    // The notch's shape starts 24 points above the top edge and ends at -24 + 56 = 32, the notch
    // height.
    EXPECT_EQ(notch, QRectF(0, -24, 44, 56));
    EXPECT_EQ(copy.left(), 17.5);
    EXPECT_FALSE(neck.drawsNothing());
    neck.setReduceMotion(true);
    EXPECT_TRUE(neck.drawsNothing());
    neck.setReduceMotion(false);
    neck.setProgress(0.0005);
    EXPECT_TRUE(neck.drawsNothing());
    neck.setFromIsland(true);
    neck.setTop(6);
    // From an island the shape starts at the given top instead and keeps the 32-point height, so
    // it ends at 38.
    EXPECT_EQ(neck.shapes().first, QRectF(0, 6, 44, 32));
    EXPECT_EQ(neck.acceptedMouseButtons(), Qt::NoButton);
}

// The capsule comes out a turn of the main loop before the neck's bounds follow: a paint
// in between draws nothing, and says nothing of an empty picture.
TEST_F(StatusBubbleTest, ANeckPaintedBeforeItsBoundsFollowDrawsNothingQuietly) {
    TimerBubbleNeck neck;
    neck.setBubble({60, 24});
    neck.setNotchHeight(32);
    ASSERT_TRUE(neck.boundingRect().isEmpty()); // retracted: laid out with no bounds
    neck.setProgress(0.5);
    ASSERT_FALSE(neck.drawsNothing());
    ASSERT_TRUE(neck.boundingRect().isEmpty()); // the relayout waits for the next turn

    // Qt takes the handler as a plain function pointer, so the lambda can capture nothing and
    // needs a static list. A static outlives one run of the test, hence the clear.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings << message; });
    QImage image(100, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter while the handler is still installed, so a warning
        // raised at its end is caught too.
        QPainter painter(&image);
        neck.paint(&painter, nullptr, nullptr);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList());
    EXPECT_EQ(image.pixel(30, 40), qRgba(0, 0, 0, 0));
}

TEST_F(StatusBubbleTest, TheNeckMeltsTheCapsuleIntoTheNotch) {
    // At z -1 the grey stays behind the neck, and it lets the samples tell bare background from
    // the neck's black.
    scene.addRect(QRectF(0, 0, 200, 80), Qt::NoPen, QColor(90, 90, 90))->setZValue(-1);
    auto* neck = new TimerBubbleNeck;
    neck->setBubble({60, 24});
    neck->setNotchHeight(32);
    neck->setTop(35);
    neck->setProgress(0.1); // the capsule's copy at x -12.5 ... 47.5, 3 points below the notch
    scene.addItem(neck);
    const QImage image = render(QRectF(0, 0, 200, 80), "neck");
    EXPECT_EQ(test::pixel(image, {22, 33.5}), QColor(Qt::black)); // the gap melted shut
    EXPECT_EQ(test::pixel(image, {30, 47}), QColor(Qt::black));   // the capsule's copy
    EXPECT_EQ(test::pixel(image, {100, 47}), QColor(90, 90, 90)); // clear beyond it
    EXPECT_EQ(test::pixel(image, {20, 75}), QColor(90, 90, 90));  // clear below it
    neck->setReduceMotion(true);
    const QImage none = render(QRectF(0, 0, 200, 80), "neck-reduce-motion");
    EXPECT_EQ(test::pixel(none, {30, 47}), QColor(90, 90, 90));
}
