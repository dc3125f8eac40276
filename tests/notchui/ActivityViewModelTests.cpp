/*
 * Checks that a view made from a notch model takes its arrangement and height from that model's
 * display: beside the notch at 32 points on one, centered at the model's own height on the other.
 */
#include "notch/NotchViewModelFixture.h"

#include "notchui/TransientActivityView.h"
#include "ui/AnimationClock.h"

using namespace velmora;

namespace {

class ActivityViewsOnTheModel : public test::NotchViewModelTest {
protected:
    AnimationClock animations{time.scheduler};
    // Must stay after the animation clock, which it is built from.
    ActivityEnvironment env{animations, time.scheduler, time.clock, &accessibility};
};

} // namespace

TEST_F(ActivityViewsOnTheModel, ArrangementAndHeightFollowTheDisplay) {
    auto& housing = model(test::designDisplay());
    std::unique_ptr<TransientActivityView> beside(
        TransientActivityView::forModel(housing, TransientActivity::timerFinished(), env));
    EXPECT_FALSE(beside->isCentered());
    EXPECT_EQ(beside->notchHeight(), 32);

    auto& external = model(test::externalDisplay());
    std::unique_ptr<TransientActivityView> centered(
        TransientActivityView::forModel(external, TransientActivity::timerFinished(), env));
    EXPECT_TRUE(centered->isCentered());
    EXPECT_EQ(centered->notchHeight(), external.geometry().notchSize.height);
    // Guards the check above: with equal heights, a fixed 32 would pass unnoticed.
    EXPECT_NE(centered->notchHeight(), 32);
}
