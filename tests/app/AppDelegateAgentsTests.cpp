/*
 * Checks that the delegate hands out one agent monitor, available before launch, which listens
 * from launching to termination, and that its socket file is there while it listens and gone
 * afterwards.
 */
#include "agents/AgentMonitor.h"
#include "app/AppDelegate.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velmora;

TEST(AppDelegateAgents, ListensForHooksWhileTheAppRuns) {
    AppDelegate delegate(std::make_unique<PreferenceDomain>());
    AgentMonitor& agents = delegate.agents();
    EXPECT_EQ(&agents, &delegate.agents());
    EXPECT_FALSE(agents.isListening());

    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(agents.isListening());
    EXPECT_TRUE(QFileInfo::exists(agents.socketPath()));

    delegate.applicationWillTerminate();
    EXPECT_FALSE(agents.isListening());
    EXPECT_FALSE(QFileInfo::exists(agents.socketPath()));
}
