/*
 * Checks that the delegate keeps one settings window controller, whose window is made by show()
 * and is gone once it has been closed and posted events have run, while the controller itself
 * stays.
 */
#include "app/AppDelegate.h"
#include "settings/SettingsWindowController.h"
#include "support/TestEnvironment.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace velmora;

TEST(AppDelegateSettingsWindowTest, OneControllerMadeOnFirstUseWithNoWindowUntilShown) {
    AppDelegate delegate(std::make_unique<PreferenceDomain>());
    SettingsWindowController& controller = delegate.settingsWindow();
    EXPECT_EQ(&delegate.settingsWindow(), &controller);
    EXPECT_EQ(controller.window(), nullptr);
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_EQ(controller.window()->windowTitle(), "Velmora Settings");
    controller.window()->close();
    test::processPostedEvents();
    EXPECT_EQ(controller.window(), nullptr);
}
