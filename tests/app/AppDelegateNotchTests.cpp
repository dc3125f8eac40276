/*
 * Launches a delegate without and with the stored setup flag and looks into the scene of each
 * notch it built. A notch's root view must work on that notch's own model, and the greeting must
 * match the flag.
 */
#include "app/AppDelegate.h"
#include "notchui/NotchCoordinator.h"
#include "notchui/NotchView.h"
#include "support/TestEnvironment.h"

#include <QGraphicsScene>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

NotchView* notchViewOf(NotchWindowController& notch) {
    // toGraphicsObject() gives null for plain items, and the cast of null is null, so items that
    // are not a NotchView are passed over.
    for (QGraphicsItem* item : notch.panel().scene()->items())
        if (auto* view = dynamic_cast<NotchView*>(item->toGraphicsObject())) return view;
    return nullptr;
}

} // namespace

// Launching builds one notch per display, each showing the notch's root view, greets on
// every notch once the first-run setup is done, and stopping takes the notches down.
TEST(AppDelegateNotches, LaunchingBuildsTheNotchesAndGreetsOnlyAfterTheSetup) {
    for (const bool completed : {false, true}) {
        SCOPED_TRACE(completed);
        auto preferences = std::make_unique<PreferenceDomain>();
        if (completed) preferences->set(true, "completedSetup");
        AppDelegate delegate(std::move(preferences));
        EXPECT_EQ(delegate.coordinator(), nullptr);
        delegate.applicationDidFinishLaunching();
        ASSERT_NE(delegate.coordinator(), nullptr);
        const auto& notches = delegate.coordinator()->notches();
        ASSERT_FALSE(notches.empty()) << "the offscreen platform has a display";
        for (const auto& [id, notch] : notches) {
            NotchView* view = notchViewOf(*notch);
            ASSERT_NE(view, nullptr);
            // Compares addresses: an equal copy of the model would not follow the notch's changes.
            EXPECT_EQ(&view->model(), &notch->model());
            EXPECT_EQ(notch->model().showsGreeting(), completed);
        }
        delegate.applicationWillTerminate();
        EXPECT_EQ(delegate.coordinator(), nullptr);
    }
}
