/*
 * Checks the size, colours, hit shape and press animation of the timer's buttons. The buttons
 * share the fixture's animations, so a press only shrinks as the test advances the scheduler.
 * Sizes are derived from the measured text, which keeps the checks independent of the font's
 * actual widths.
 */
#include "TimerViewFixture.h"

#include "timer/TimerButton.h"
#include "timer/TimerColor.h"
#include "ui/TextStyle.h"

using namespace velmora;

using TimerButtonTest = test::TimerViewTest;

TEST_F(TimerButtonTest, SizesAndColoursOfEachStyleAndSize) {
    using B = TimerButton;
    const double startText = std::ceil(TextStyle{15, QFont::DemiBold}.width("Start Timer"));
    const double doneText = std::ceil(TextStyle{12, QFont::DemiBold}.width("Done"));
    B start("Start Timer", std::nullopt, B::Style::accent, B::Size::page, {}, nullptr, animations);
    B plus("+1", std::nullopt, B::Style::plain, B::Size::page, {}, nullptr, animations);
    B cross(std::nullopt, "xmark", B::Style::plain, B::Size::page, {}, nullptr, animations);
    TimerDoneButton done({}, nullptr, animations);
    // The page size adds 36 pt to the rounded-up text width. A button with only a symbol is a 40
    // pt circle, and Done adds 24 pt.
    EXPECT_EQ(start.capsuleSize(), QSizeF(startText + 36, 40));
    EXPECT_EQ(cross.capsuleSize(), QSizeF(40, 40));
    EXPECT_EQ(done.capsuleSize(), QSizeF(doneText + 24, 22));
    EXPECT_EQ(plus.foreground(), QColor(Qt::white));
    EXPECT_NEAR(plus.background().alphaF(), 0.1, 1e-3);
    EXPECT_EQ(done.foreground(), TimerColor::light());
    EXPECT_EQ(done.background().rgb(), TimerColor::deep().rgb());
    EXPECT_NEAR(done.background().alphaF(), 0.24, 1e-3);
    EXPECT_EQ(done.toolTip(), "Stop the alarm");
    EXPECT_EQ(done.accessibilityLabel(), "Done");
    // The whole capsule, insets included, is the hit shape; its corners are not.
    EXPECT_TRUE(start.shape().contains(QPointF(6, 20)));
    // The corner arc is centred at (20, 20) with radius 20. (1, 1) lies about 26.9 away from it
    // and is outside, while (6, 20) is 14 away.
    EXPECT_FALSE(start.shape().contains(QPointF(1, 1)));
}

TEST_F(TimerButtonTest, PressingShrinksWithABounceAndAClickRunsTheAction) {
    int clicks = 0;
    auto* button = new TimerDoneButton([&] { ++clicks; }, nullptr, animations);
    // The scene takes ownership of the button.
    scene.addItem(button);
    button->setPressed(true);
    double smallest = 1;
    for (int i = 0; i < 60; ++i) {
        time.scheduler.advance(1.0 / 60);
        // One second is sampled frame by frame, because the overshoot below 0.92 is gone by the
        // end.
        smallest = std::min(smallest, button->pressScale());
    }
    EXPECT_LT(smallest, 0.92); // the spring overshoots a little
    EXPECT_NEAR(button->pressScale(), 0.92, 1e-3);
    button->setPressed(false);
    time.scheduler.advance(1.0);
    EXPECT_NEAR(button->scale(), 1, 1e-3);
    button->trigger();
    // Pressing and releasing through setPressed ran no action; the single click comes from
    // trigger.
    EXPECT_EQ(clicks, 1);
    render(QRectF(-4, -4, 70, 30), "done");
}
