/*
 * Calls the headphones callback that launching installs on the audio outputs, and checks that the
 * device activity appears while its setting is on.
 */
#include "app/AppDelegate.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(AppDelegateAudioTest, ConnectedHeadphonesShowTheDeviceActivityWhenItIsOn) {
    AppDelegate delegate(std::make_unique<PreferenceDomain>());
    EXPECT_FALSE(delegate.audioOutputs().onHeadphonesConnected)
        << "wired only when launching has finished";
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(delegate.audioOutputs().onHeadphonesConnected);

    const AudioOutputDevice pods{7, "pods", "AirPods Pro", "airpodspro", true};
    delegate.audioOutputs().onHeadphonesConnected(pods);
    EXPECT_EQ(delegate.activities().current.peek(),
              TransientActivity::deviceConnected("AirPods Pro", "airpodspro", std::nullopt));

    // Clears the first activity, so that an empty center below shows the second connection was
    // ignored with the setting off.
    delegate.activities().hide();
    delegate.settings().setDeviceActivity(false);
    delegate.audioOutputs().onHeadphonesConnected(pods);
    EXPECT_FALSE(delegate.activities().current.peek());
    delegate.applicationWillTerminate();
}
