/*
 * Checks the app's menu both as plain entries and as the QMenu built from them, and where its icon
 * is shown. Entries are computed from the settings and the timer when asked for, so tests on them
 * need no event loop. The QMenu and the icon catch up through posted events, which have to be
 * processed between a change and its check. A fake tray host stands in for the desktop and counts
 * the icons docked and published.
 */
#include "activity/ActivityCenter.h"
#include "app/Updates.h"
#include "app/VelmoraApp.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "fakes/FakeTrayHost.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "timer/TimerController.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using Kind = VelmoraApp::Entry::Kind;

namespace {

// The app takes the members above it by reference, so it is declared last: it is built after them
// and destroyed before them.
struct MenuTest : testing::Test {
    PreferenceDomain domain;
    AppSettings settings{domain};
    test::ManualTime time;
    TimerController timer{time.scheduler, time.clock, domain};
    ActivityCenter activities{time.scheduler};
    Updates updates;
    test::FakeTrayHost trayHost;
    int toggles = 0;
    int quits = 0;
    int menusOpened = 0;
    // The second action, for the settings window, is empty here, which leaves the settings line
    // out of the menu.
    VelmoraApp app{settings,
                   timer,
                   activities,
                   updates,
                   trayHost,
                   VelmoraApp::Actions{
                       [this] { ++toggles; }, {}, [this] { ++quits; }, [this] { ++menusOpened; }},
                   QIcon()};

    // Dividers have no title to compare, so each becomes a dash and keeps its place in the list.
    QStringList titles(const QList<VelmoraApp::Entry>& entries) {
        QStringList out;
        for (const auto& e : entries)
            out << (e.kind == Kind::divider ? QStringLiteral("—") : e.title);
        return out;
    }
    // Asks for new entries on every call, so a test sees the current state. Index 2 rests on the
    // order that the first test checks.
    VelmoraApp::Entry timerMenu() { return app.entries().at(2); }
};

} // namespace

TEST_F(MenuTest, LinesTopToBottomWithoutUpdatesOrSettingsWindow) {
    EXPECT_EQ(titles(app.entries()),
              (QStringList{"Toggle Notch", "Theater Mode", "Timer", "—", "Quit Velmora"}));
    app.entries().first().action();
    app.entries().last().action();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(quits, 1);
}

// Whole hours drop the minutes and lengths under an hour drop the hours: 125 is 2 × 60 + 5, so "2
// hr, 5 min", while 0 still gives "0 min".
TEST_F(MenuTest, PresetTitlesAreShortDurations) {
    const struct {
        qint64 minutes;
        const char* title;
    } cases[] = {
        {5, "5 min"}, {60, "1 hr"}, {90, "1 hr, 30 min"}, {125, "2 hr, 5 min"}, {0, "0 min"}};
    for (const auto& c : cases)
        EXPECT_EQ(VelmoraApp::presetTitle(c.minutes), c.title);
}

TEST_F(MenuTest, TimerSubmenuFollowsPresetsAndTheTimersState) {
    settings.setTimerPresets({25, 90, 25});
    // Presets keep the user's order, and a repeated one is listed twice.
    EXPECT_EQ(titles(timerMenu().children), (QStringList{"25 min", "1 hr, 30 min", "25 min"}));

    timerMenu().children.at(1).action();
    EXPECT_TRUE(std::holds_alternative<TimerController::Running>(timer.state()));
    // The first three titles are the presets; the divider and the cancel line follow them only
    // while there is a timer to cancel.
    EXPECT_EQ(titles(timerMenu().children).mid(3), (QStringList{"—", "Cancel Timer"}));

    timer.pause();
    // A paused timer can still be cancelled.
    EXPECT_EQ(titles(timerMenu().children).last(), "Cancel Timer");
    timerMenu().children.last().action();
    // Back to the three presets, so the divider went along with the cancel line.
    EXPECT_EQ(titles(timerMenu().children).size(), 3);

    settings.setTimerPresets({});
    EXPECT_TRUE(timerMenu().children.isEmpty());
}

TEST_F(MenuTest, TheaterToggleShowsTheActivityOnlyForAChange) {
    EXPECT_FALSE(app.entries().at(1).checked);
    // The mode is off already, so this changes nothing and must not show an activity.
    app.setTheaterMode(false);
    EXPECT_FALSE(activities.current.get().has_value());
    app.entries().at(1).action();
    EXPECT_TRUE(settings.theaterMode());
    EXPECT_EQ(activities.current.get(), TransientActivity::theater(true));
    EXPECT_TRUE(app.entries().at(1).checked);
}

TEST_F(MenuTest, TheMenuIsRebuiltWhenWhatItShowsChanges) {
    auto actionTitles = [this] {
        QStringList out;
        for (QAction* a : app.menu()->actions())
            out << (a->isSeparator() ? "—" : a->text());
        return out;
    };
    EXPECT_EQ(actionTitles(),
              (QStringList{"Toggle Notch", "Theater Mode", "Timer", "—", "Quit Velmora"}));
    settings.setTheaterMode(true);
    // The rebuild waits for posted events; without this the old, unchecked item would be read.
    test::processPostedEvents();
    EXPECT_TRUE(app.menu()->actions().at(1)->isChecked());
    timer.start(5);
    test::processPostedEvents();
    // Looked up again after the rebuild, since pointers to the earlier menu's actions may no
    // longer be valid.
    QMenu* timerSub = app.menu()->actions().at(2)->menu();
    ASSERT_NE(timerSub, nullptr);
    EXPECT_EQ(timerSub->actions().last()->text(), "Cancel Timer");
}

// A tray that starts after the app (a panel launched later at login), goes, and comes back.
TEST_F(MenuTest, TheIconFollowsTheTrayAsItComesAndGoes) {
    auto shown = [&] { return app.xTrayItem() != nullptr; };
    settings.setShowMenuBarIcon(true);
    test::processPostedEvents();
    EXPECT_FALSE(shown()) << "no tray yet";
    trayHost.isAvailable.set(true);
    test::processPostedEvents();
    EXPECT_TRUE(shown());
    trayHost.isAvailable.set(false);
    test::processPostedEvents();
    EXPECT_FALSE(shown());
    trayHost.isAvailable.set(true);
    test::processPostedEvents();
    EXPECT_TRUE(shown());
    // The tray came twice, and hiding the icon afterwards docks nothing more.
    EXPECT_EQ(trayHost.docked, 2) << "one item for each time the tray came";
    settings.setShowMenuBarIcon(false);
    test::processPostedEvents();
    EXPECT_FALSE(shown()) << "the user hid it";
}

// A status notifier watcher gets the app's item on the bus, and the X tray nothing; without
// the watcher the X tray has the icon again.
TEST_F(MenuTest, AWatcherOnTheBusGetsTheAppsOwnItem) {
    settings.setShowMenuBarIcon(true);
    trayHost.publishes = true;
    trayHost.isAvailable.set(true);
    // Both hosts are on offer from here, so the checks below show that the bus wins over the X
    // tray.
    trayHost.hostsOnBus.set(true);
    test::processPostedEvents();
    ASSERT_NE(app.busItem(), nullptr);
    EXPECT_EQ(trayHost.published, 1);
    EXPECT_EQ(app.xTrayItem(), nullptr) << "no X tray icon while the bus hosts it";
    settings.setTheaterMode(true); // a rebuilt menu keeps the item
    test::processPostedEvents();
    // Still 1: publishing again would make a second item for the panel.
    EXPECT_EQ(trayHost.published, 1);

    trayHost.hostsOnBus.set(false); // the watcher quits; an X tray remains
    test::processPostedEvents();
    EXPECT_EQ(app.busItem(), nullptr);
    EXPECT_NE(app.xTrayItem(), nullptr);

    trayHost.hostsOnBus.set(true); // a watcher again
    test::processPostedEvents();
    EXPECT_NE(app.busItem(), nullptr);
    EXPECT_EQ(app.xTrayItem(), nullptr) << "one icon, not two";
    settings.setShowMenuBarIcon(false);
    test::processPostedEvents();
    EXPECT_EQ(app.busItem(), nullptr) << "the user hid it";
}

// The menu shown (by Qt, or by a panel through the bus item) tells the app, which keeps
// the open notch open.
TEST_F(MenuTest, ShowingTheMenuTellsTheApp) {
    app.menu()->popup(QPoint(10, 10));
    EXPECT_EQ(menusOpened, 1);
    app.menu()->hide();
    // The menu is hidden at this point, so the count follows the signal and not the menu's
    // visibility.
    Q_EMIT app.menu()->aboutToShow(); // as the bus item does for a panel
    EXPECT_EQ(menusOpened, 2);
}

// The keys the menu shows work while it is open, in a submenu too: the menu closes and the
// item runs, as when it is chosen with the pointer. Keys it does not show leave it open.
TEST_F(MenuTest, TheKeysTheMenuShowsWorkWhileItIsOpen) {
    int settingsShown = 0;
    // A second app on the same settings and timer, this time with a settings action, so that
    // Ctrl+comma has a line in the menu. Its last action is empty, so showing this menu is not
    // counted.
    VelmoraApp withSettings{settings,
                            timer,
                            activities,
                            updates,
                            trayHost,
                            VelmoraApp::Actions{[this] { ++toggles; }, [&] { ++settingsShown; },
                                                [this] { ++quits; }, {}},
                            QIcon()};
    QMenu& menu = *withSettings.menu();
    QMenu* timerMenu = nullptr;
    // The timer's submenu is the only one expected, so it is found by having a menu and not by its
    // position.
    for (QAction* action : menu.actions())
        if (action->menu()) timerMenu = action->menu();
    ASSERT_NE(timerMenu, nullptr);
    const struct {
        const char* name;
        bool inSubmenu;
        Qt::Key key;
        int toggles, settings, quits;
        bool staysOpen;
    } cases[] = {
        {"Ctrl+N", false, Qt::Key_N, 1, 0, 0, false},
        {"Ctrl+comma", false, Qt::Key_Comma, 0, 1, 0, false},
        {"Ctrl+Q", false, Qt::Key_Q, 0, 0, 1, false},
        {"Ctrl+Q in the timer submenu", true, Qt::Key_Q, 0, 0, 1, false},
        {"Ctrl+X, not shown", false, Qt::Key_X, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        // The counters are shared by all rows; starting from zero lets each row state exactly what
        // its own key runs.
        toggles = settingsShown = quits = 0;
        menu.popup(QPoint(10, 10));
        if (c.inSubmenu) timerMenu->popup(QPoint(200, 40));
        // The key goes to the innermost open menu, as it would with the submenu open in front of
        // the user.
        QMenu* focus = c.inSubmenu ? timerMenu : &menu;
        ASSERT_TRUE(focus->isVisible()) << c.name;
        QTest::keyClick(focus, c.key, Qt::ControlModifier);
        EXPECT_EQ(toggles, c.toggles) << c.name;
        EXPECT_EQ(settingsShown, c.settings) << c.name;
        EXPECT_EQ(quits, c.quits) << c.name;
        EXPECT_EQ(menu.isVisible(), c.staysOpen) << c.name;
        // False in every row: the submenu is opened in one row only, and there the key closes both
        // menus.
        EXPECT_EQ(timerMenu->isVisible(), c.staysOpen && c.inSubmenu) << c.name;
        // Closes what a row left open, as Ctrl+X does, so the next one starts with no menu
        // showing.
        timerMenu->hide();
        menu.hide();
    }
}
