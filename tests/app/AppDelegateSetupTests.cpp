#include "app/AppDelegate.h"
#include "notchui/NotchCoordinator.h"
#include "setup/SetupView.h"
#include "support/FilesystemUser.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QGraphicsScene>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The setup's page among the host notch's views.
SetupView* setupView(AppDelegate& delegate) {
    for (const auto& [id, notch] : delegate.coordinator()->notches())
        for (QGraphicsItem* item : notch->panel().scene()->items())
            if (auto* view = dynamic_cast<SetupView*>(item->toGraphicsObject())) return view;
    return nullptr;
}

NotchViewModel* host(AppDelegate& delegate) {
    for (const auto& [id, notch] : delegate.coordinator()->notches())
        if (notch->model().setup()) return &notch->model();
    return nullptr;
}

} // namespace

// A first launch begins the setup in a notch 0.8 s after launching; finishing it stores
// that it was done and greets 0.6 s later. A later launch greets and shows no setup.
TEST(AppDelegateSetup, AFirstLaunchBeginsTheSetupAndFinishingGreets) {
    test::ManualScheduler scheduler;
    AppDelegate delegate(std::make_unique<PreferenceDomain>(), {}, &scheduler);
    delegate.applicationDidFinishLaunching();
    ASSERT_NE(delegate.coordinator(), nullptr);
    scheduler.advance(0.79);
    EXPECT_EQ(delegate.setup(), nullptr);
    scheduler.advance(0.01);
    ASSERT_NE(delegate.setup(), nullptr);
    NotchViewModel* notch = host(delegate);
    ASSERT_NE(notch, nullptr);
    EXPECT_EQ(notch->page(), NotchViewModel::Page::setup);
    EXPECT_EQ(delegate.setup()->step(), SetupModel::Step::welcome);
    EXPECT_TRUE(delegate.setup()->opensAtLogin());
    test::processPostedEvents();
    scheduler.advance(0.5);
    SetupView* view = setupView(delegate);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(&view->model(), delegate.setup().get());
    // A second request while it runs changes nothing.
    const auto first = delegate.setup();
    delegate.showSetup();
    EXPECT_EQ(delegate.setup(), first);

    delegate.setup()->end();
    test::processPostedEvents();
    EXPECT_EQ(delegate.setup(), nullptr);
    EXPECT_EQ(delegate.preferences().boolean("completedSetup"), true);
    EXPECT_EQ(host(delegate), nullptr);
    EXPECT_FALSE(notch->showsGreeting());
    scheduler.advance(0.6);
    EXPECT_TRUE(notch->showsGreeting());
    delegate.applicationWillTerminate();

    auto again = std::make_unique<PreferenceDomain>();
    again->set(true, "completedSetup");
    AppDelegate later(std::move(again), {}, &scheduler);
    later.applicationDidFinishLaunching();
    scheduler.advance(2);
    EXPECT_EQ(later.setup(), nullptr);
    later.applicationWillTerminate();
}

// A preference file that is there but cannot be read (another user's, here root's, with
// no permission for others) is no first launch.
TEST(AppDelegateSetup, AnUnreadablePreferenceFileBeginsNoSetup) {
    const QString path = PreferenceDomain::standardFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::setPermissions(path, {}));
    for (const QString& folder : {test::home(), test::home() + "/.config"}) // others may pass
        QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ExeOther);
    std::unique_ptr<PreferenceDomain> preferences;
    {
        test::FilesystemUser user;
        if (!user.active()) GTEST_SKIP() << "needs root to act as another user";
        preferences = std::make_unique<PreferenceDomain>(path);
    }
    ASSERT_TRUE(preferences->fileUnread());
    test::ManualScheduler scheduler;
    AppDelegate delegate(std::move(preferences), {}, &scheduler);
    delegate.applicationDidFinishLaunching();
    scheduler.advance(2);
    EXPECT_EQ(delegate.setup(), nullptr);
    delegate.applicationWillTerminate();
}
