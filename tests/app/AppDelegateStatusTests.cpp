/*
 * Checks how the delegate turns power and focus events into activities under the user's settings.
 * The monitors' callbacks are called directly after launching has connected them, and the result
 * is read from the activity center. Turning off the HUD replacement must also stop the focus
 * monitor, which happens through the event loop.
 */
#include "app/AppDelegate.h"
#include "status/FocusMonitor.h"
#include "status/PowerMonitor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

class AppDelegateStatusTest : public testing::Test {
protected:
    void SetUp() override {
        delegate = std::make_unique<AppDelegate>(std::make_unique<PreferenceDomain>());
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override {
        delegate->applicationWillTerminate();
        delegate.reset();
    }
    // A reference into the center, so it shows whatever is current at the time it is read.
    const std::optional<TransientActivity>& current() {
        return delegate->activities().current.peek();
    }

    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(AppDelegateStatusTest, PowerEventsShowOnlyWhileTheChargingActivityIsOn) {
    ASSERT_TRUE(delegate->powerMonitor());
    const auto plugged = TransientActivity::power(80, PowerState::pluggedIn(true));
    delegate->powerMonitor()->onEvent(plugged);
    EXPECT_EQ(current(), plugged);

    // Without hiding the first activity, the last check could not tell a suppressed event from one
    // still on display.
    delegate->activities().hide();
    delegate->settings().setChargingActivity(false);
    // Even a low battery, at 5 percent, stays silent with the setting off.
    delegate->powerMonitor()->onEvent(TransientActivity::power(5, PowerState::low()));
    EXPECT_EQ(current(), std::nullopt);
}

TEST_F(AppDelegateStatusTest, FocusIsFollowedWhileTheSystemHUDIsReplaced) {
    FocusMonitor& focus = delegate->focus();
    EXPECT_TRUE(focus.isEnabled());
    delegate->settings().setReplaceSystemHUD(false);
    test::processPostedEvents();
    EXPECT_FALSE(focus.isEnabled());
    delegate->settings().setReplaceSystemHUD(true);
    test::processPostedEvents();
    EXPECT_TRUE(focus.isEnabled());

    ASSERT_TRUE(focus.onChange);
    focus.onChange(FocusMonitor::doNotDisturbMode, true);
    EXPECT_EQ(current(), TransientActivity::focus(FocusMonitor::doNotDisturbMode, true));
}
