/*
 * Checks the object that tells the setup which system permissions the chosen settings need and how
 * each one stands. It keeps its own copy of the system's answers, so most tests change a fake,
 * call refresh() and then read kinds, missing kinds or status. Asking takes a different route per
 * kind: the calendar through its controller, Bluetooth through an asker, accessibility by opening
 * a settings pane and the visualizer by writing its setting. The last tests cover change notices,
 * switching features off and the pane addresses.
 */
#include "SetupFixture.h"
#include "core/Observable.h"
#include "notch/SetupAccess.h"

using namespace velmora;
using Kind = SetupAccess::Kind;
using Status = SetupAccess::Status;
using Authorization = CalendarStore::Authorization;
using Bluetooth = BluetoothAuthorization::Status;

namespace {

class SetupAccessTest : public test::SetupServices {
protected:
    // Clears the five settings that bring in accessibility, calendar or Bluetooth, three of them
    // for the calendar alone, so a test can switch on one and see its effect.
    void allOff() {
        settings.setReplaceSystemHUD(false);
        settings.setCalendarPage(false);
        settings.setMeetingAlerts(false);
        settings.setCalendarEnabled(false);
        settings.setDeviceActivity(false);
    }
    SetupAccess access{accessibility, calendarStore, bluetooth, urlOpener};
};

TEST_F(SetupAccessTest, TheSettingsDecideWhichKindsAreNeeded) {
    allOff();
    // The visualizer is listed even with everything off, yet it does not count as missing.
    EXPECT_EQ(access.kinds(settings), std::vector{Kind::visualizer});
    EXPECT_TRUE(access.missingKinds(settings).empty());

    const struct {
        void (AppSettings::*set)(bool);
        Kind kind;
    } cases[] = {
        {&AppSettings::setReplaceSystemHUD, Kind::accessibility},
        {&AppSettings::setCalendarPage, Kind::calendar},
        {&AppSettings::setMeetingAlerts, Kind::calendar},
        {&AppSettings::setCalendarEnabled, Kind::calendar},
        {&AppSettings::setDeviceActivity, Kind::bluetooth},
    };
    for (const auto& c : cases) {
        // Without this reset the calendar rows would hide each other, because any one of their
        // three settings is enough to list the calendar.
        allOff();
        (settings.*c.set)(true);
        EXPECT_EQ(access.kinds(settings), (std::vector{c.kind, Kind::visualizer}))
            << toRaw(c.kind).toStdString();
    }
}

TEST_F(SetupAccessTest, MissingKindsKeepTheOrderAndNeverHoldTheVisualizer) {
    // Nothing here switches the features on, so the expected list relies on the default settings
    // needing all three kinds.
    accessibility.trusted = false;
    calendarStore.authorization = Authorization::writeOnly;
    bluetooth.status = Bluetooth::restricted;
    access.refresh();
    // Switched off, the visualizer has the status notAsked, which would make it look missing, so
    // both values are tried.
    for (bool visualizer : {false, true}) {
        settings.setLiveVisualizer(visualizer);
        EXPECT_EQ(access.missingKinds(settings),
                  (std::vector{Kind::accessibility, Kind::calendar, Kind::bluetooth}));
    }
    bluetooth.status = Bluetooth::allowedAlways;
    calendarStore.authorization = Authorization::fullAccess;
    access.refresh();
    // The two granted kinds drop out after the refresh, while accessibility stays because it is
    // still untrusted.
    EXPECT_EQ(access.missingKinds(settings), std::vector{Kind::accessibility});
}

TEST_F(SetupAccessTest, CalendarStatusFollowsTheAuthorization) {
    const std::pair<Authorization, Status> cases[] = {
        {Authorization::fullAccess, Status::allowed},
        {Authorization::notDetermined, Status::notAsked},
        {Authorization::denied, Status::denied},
        {Authorization::restricted, Status::denied},
        {Authorization::writeOnly, Status::denied},
    };
    for (const auto& [authorization, status] : cases) {
        calendarStore.authorization = authorization;
        access.refresh();
        EXPECT_EQ(access.status(Kind::calendar, settings), status) << int(authorization);
    }
    // Allowed at an earlier start and the calendar server not answering yet: that is
    // being checked, not allowed, until it answers.
    calendarStore.authorization = Authorization::notDetermined;
    // The same notDetermined gave notAsked in the table above. The reaching flag alone turns it
    // into asking, with no call to ask().
    calendarStore.reaching = true;
    access.refresh();
    EXPECT_EQ(access.status(Kind::calendar, settings), Status::asking);
}

TEST_F(SetupAccessTest, BluetoothStatusFollowsTheAuthorization) {
    const std::pair<Bluetooth, Status> cases[] = {
        {Bluetooth::allowedAlways, Status::allowed},
        {Bluetooth::notDetermined, Status::notAsked},
        {Bluetooth::denied, Status::denied},
        {Bluetooth::restricted, Status::denied},
    };
    for (const auto& [authorization, status] : cases) {
        bluetooth.status = authorization;
        access.refresh();
        EXPECT_EQ(access.status(Kind::bluetooth, settings), status) << int(authorization);
    }
}

TEST_F(SetupAccessTest, AskingForCalendarAccessGoesThroughTheController) {
    calendarStore.authorization = Authorization::notDetermined;
    access.refresh();
    access.ask(Kind::calendar, settings, calendar);
    EXPECT_TRUE(access.askedCalendar());
    EXPECT_EQ(access.status(Kind::calendar, settings), Status::asking);
    // One request waiting in the store shows that the controller passed the question on, and
    // passed it on once.
    ASSERT_EQ(calendarStore.pendingRequests.size(), 1);

    // The answer reaches the store but not the copy held by access, so the status stays at asking
    // until refresh() reads the denial.
    calendarStore.answer(Authorization::denied);
    EXPECT_EQ(access.status(Kind::calendar, settings), Status::asking) << "until a refresh";
    access.refresh();
    EXPECT_EQ(access.status(Kind::calendar, settings), Status::denied);
}

TEST_F(SetupAccessTest, AskingForBluetoothAgainReplacesTheAsker) {
    bluetooth.status = Bluetooth::notDetermined;
    access.refresh();
    access.ask(Kind::bluetooth, settings, calendar);
    EXPECT_EQ(access.status(Kind::bluetooth, settings), Status::asking);
    // Both calls reach the system, so asked is 2, but the second asker takes the first one's place
    // and alive stays at 1.
    access.ask(Kind::bluetooth, settings, calendar);
    EXPECT_EQ(bluetooth.asked, 2);
    EXPECT_EQ(bluetooth.alive, 1);
}

TEST_F(SetupAccessTest, AccessibilityIsNeverAskingAndTheVisualizerIsAskedBySwitchingItOn) {
    accessibility.trusted = false;
    access.refresh();
    access.ask(Kind::accessibility, settings, calendar);
    // Opening the settings pane gives no answer to wait for, so the status stays notAsked until a
    // refresh finds the app trusted.
    EXPECT_EQ(access.status(Kind::accessibility, settings), Status::notAsked);
    EXPECT_EQ(urlOpener.opened, QList<QUrl>{*SetupAccess::settingsURL(Kind::accessibility)});
    accessibility.trusted = true;
    access.refresh();
    EXPECT_EQ(access.status(Kind::accessibility, settings), Status::allowed);

    EXPECT_EQ(access.status(Kind::visualizer, settings), Status::notAsked);
    access.ask(Kind::visualizer, settings, calendar);
    EXPECT_TRUE(settings.liveVisualizer());
    // No refresh is needed here: this status comes from the settings passed in, which ask() has
    // just changed.
    EXPECT_EQ(access.status(Kind::visualizer, settings), Status::allowed);
    EXPECT_TRUE(calendarStore.pendingRequests.isEmpty());
    EXPECT_EQ(bluetooth.asked, 0);
}

TEST_F(SetupAccessTest, ARefreshNotifiesOnlyWhatChanged) {
    int changes = 0;
    const auto observe = [&] {
        // The first callback's three reads are what gets tracked, and the second callback counts
        // the notices about them.
        withObservationTracking(
            [&] {
                (void)access.isTrusted();
                (void)access.calendar();
                (void)access.bluetooth();
            },
            [&] { ++changes; });
    };
    observe();
    // The fakes are unchanged, so this refresh reads equal values and must not notify. The next
    // one finds Bluetooth denied and gives one notice.
    access.refresh();
    EXPECT_EQ(changes, 0);
    bluetooth.status = Bluetooth::denied;
    access.refresh();
    EXPECT_EQ(changes, 1);
}

TEST_F(SetupAccessTest, SwitchingOffTurnsOffTheFeaturesOfEachKind) {
    // An empty list and the visualizer alone must both leave the features on, which the checks on
    // the HUD and the calendar page confirm.
    SetupAccess::switchOff({}, settings);
    SetupAccess::switchOff({Kind::visualizer}, settings);
    settings.setLiveVisualizer(true);
    settings.setCalendarEnabled(true);
    EXPECT_TRUE(settings.replaceSystemHUD());
    EXPECT_TRUE(settings.calendarPage());

    // One kind takes all three calendar settings with it and leaves those of the other kinds
    // alone.
    SetupAccess::switchOff({Kind::calendar}, settings);
    EXPECT_FALSE(settings.calendarPage());
    EXPECT_FALSE(settings.calendarEnabled());
    EXPECT_FALSE(settings.meetingAlerts());
    EXPECT_TRUE(settings.replaceSystemHUD());
    EXPECT_TRUE(settings.deviceActivity());

    // The visualizer is in the list while its setting is on, and the setting survives. The timer
    // page belongs to no kind and stays too.
    SetupAccess::switchOff({Kind::accessibility, Kind::bluetooth, Kind::visualizer}, settings);
    EXPECT_FALSE(settings.replaceSystemHUD());
    EXPECT_FALSE(settings.deviceActivity());
    EXPECT_TRUE(settings.liveVisualizer());
    EXPECT_TRUE(settings.timerPage());
}

TEST(SetupAccessPanes, EachKindButTheVisualizerHasAPrivacyPane) {
    const QString prefix = "x-apple.systempreferences:com.apple.preference.security?Privacy_";
    EXPECT_EQ(SetupAccess::settingsURL(Kind::accessibility), QUrl(prefix + "Accessibility"));
    EXPECT_EQ(SetupAccess::settingsURL(Kind::calendar), QUrl(prefix + "Calendars"));
    EXPECT_EQ(SetupAccess::settingsURL(Kind::bluetooth), QUrl(prefix + "Bluetooth"));
    // Callers have to check for this empty result before using the address.
    EXPECT_EQ(SetupAccess::settingsURL(Kind::visualizer), std::nullopt);
}

} // namespace
