/*
 * Exercises the calendar settings pane against a fake calendar store and manually advanced time.
 * Tests find controls by object name, act on them or on the settings, and call settle() before
 * reading what the pane shows. An access request stays pending in the fake store until a test
 * calls answer(), which lets the state in between be checked. Refused answers also depend on time:
 * the pane keeps showing that it is checking until CalendarController::leastChecking has passed.
 */
#include "calendar/CalendarController.h"
#include "fakes/FakeCalendarStore.h"
#include "settings/PaneFixtures.h"
#include "settings/panes/CalendarSettingsPane.h"
#include "settings/panes/PaneControls.h"
#include "settings/panes/SoundPicker.h"
#include "support/ManualScheduler.h"
#include "ui/SystemColors.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using Authorization = CalendarStore::Authorization;

namespace {

// Members are destroyed in reverse order, so calendar, declared last, goes before the store, the
// domain and the time source it was built from. Keep it last when adding members.
class CalendarSettingsPaneTest : public testing::Test {
protected:
    FakeSounds fake;
    FakeCalendarStore calendarStore;
    ManualTime time;
    SettingsStore store;
    // An alias for the object inside store, so a change made through it reaches the same
    // preferences that store.domain reads.
    AppSettings& settings = store.settings;
    std::unique_ptr<CalendarController> calendar;

    // The test framework runs this before each test body, so a test that calls makeController
    // itself replaces this controller.
    void SetUp() override { makeController(Authorization::notDetermined); }
    // The authorization is set first so that it is in place when the controller is constructed.
    // The assignment then destroys the previous controller, so call this before building a pane on
    // it.
    void makeController(Authorization authorization) {
        calendarStore.authorization = authorization;
        calendar = std::make_unique<CalendarController>(calendarStore, store.domain, time.scheduler,
                                                        time.clock);
    }
};

} // namespace

TEST_F(CalendarSettingsPaneTest, ControlsShowTheStoreAndWriteIt) {
    CalendarSettingsPane pane(settings, *calendar);
    settle();
    auto* today = control<QCheckBox>(pane, "calendarEnabled");
    auto* alerts = control<QCheckBox>(pane, "meetingAlerts");
    auto* which = control<SegmentedPicker>(pane, "meetingAlertsAllEvents");
    auto* sound = control<SoundPicker>(pane, "meetingSound");
    // The test has written nothing yet, so these are the starting values: calendar off, alerts on,
    // video calls only, and the Glass sound.
    EXPECT_FALSE(today->isChecked());
    EXPECT_TRUE(alerts->isChecked());
    EXPECT_FALSE(which->value()) << "Video calls";
    EXPECT_EQ(sound->chosenName(), "Glass");

    today->click();
    which->choose(true);
    sound->choose("Tink");
    // Read from the preference domain under the literal key, not through AppSettings, so a renamed
    // key fails here. There is no settle() after the clicks, so the write has to happen at once.
    EXPECT_EQ(store.domain.boolean("calendarEnabled"), true);
    EXPECT_EQ(store.domain.boolean("meetingAlertsAllEvents"), true);
    EXPECT_EQ(store.domain.string("meetingSound"), "Tink");
    which->choose(false);
    EXPECT_EQ(store.domain.boolean("meetingAlertsAllEvents"), false);

    // The other direction: the values change behind the pane's back, and the controls have to
    // follow once events have been processed.
    settings.setCalendarEnabled(false);
    settings.setMeetingAlertsAllEvents(true);
    settings.setMeetingSound(QString());
    settle();
    EXPECT_FALSE(today->isChecked());
    EXPECT_TRUE(which->value());
    EXPECT_EQ(sound->chosenName(), "") << "None";
}

TEST_F(CalendarSettingsPaneTest, MeetingOptionsHideWithTheAlertsAndKeepTheirValues) {
    // Both values differ from the starting ones (false and Glass), so a reset while the rows are
    // hidden would show up below.
    settings.setMeetingAlertsAllEvents(true);
    settings.setMeetingSound(QStringLiteral("Hero"));
    CalendarSettingsPane pane(settings, *calendar);
    settle();
    auto* which = control<SegmentedPicker>(pane, "meetingAlertsAllEvents");
    auto* sound = control<SoundPicker>(pane, "meetingSound");
    EXPECT_TRUE(shows(which, pane) && shows(sound, pane));

    control<QCheckBox>(pane, "meetingAlerts")->click();
    settle();
    EXPECT_FALSE(shows(which, pane));
    EXPECT_FALSE(shows(sound, pane));
    // The caption beside the picker has to go too, not just the picker itself.
    EXPECT_FALSE(visibleTexts(pane).contains("For"));
    EXPECT_TRUE(settings.meetingAlertsAllEvents());
    EXPECT_EQ(settings.meetingSound(), "Hero");

    control<QCheckBox>(pane, "meetingAlerts")->click();
    settle();
    EXPECT_TRUE(shows(which, pane) && which->value());
    EXPECT_EQ(sound->chosenName(), "Hero");
    // Refilling the sound picker when its row returns is not a user's choice and must play
    // nothing.
    EXPECT_TRUE(fake.sounds.plays().isEmpty());
}

// Follows one pane from undecided access through a pending request to full access.
TEST_F(CalendarSettingsPaneTest, TheAccessRowOffersTheStepThatFitsAndFollowsTheAnswer) {
    CalendarSettingsPane pane(settings, *calendar);
    pane.resize(520, 520);
    pane.show();
    settle();
    auto* allow = control<QPushButton>(pane, "allowCalendar");
    auto* allowed = control<SymbolLabel>(pane, "calendarAllowed");
    EXPECT_TRUE(shows(allow, pane));
    EXPECT_FALSE(shows(allowed, pane));
    EXPECT_EQ(allow->text(), "Allow…");

    allow->click();
    // Has to hold before answer() is called below, hence an ASSERT, which ends the test on
    // failure.
    ASSERT_EQ(calendarStore.pendingRequests.size(), 1);
    settle();
    // Asking takes a while (the calendar server is found first): the row says so.
    auto* checking = control<SymbolLabel>(pane, "calendarChecking");
    EXPECT_FALSE(shows(allow, pane)) << "no second request while the first is on its way";
    ASSERT_TRUE(shows(checking, pane));
    EXPECT_EQ(checking->text(), "Checking…");
    renderPane(pane, "calendar-checking");
    // Time is not advanced after this answer: a grant replaces the checking row without the wait a
    // refusal gets.
    calendarStore.answer(Authorization::fullAccess);
    settle();
    EXPECT_FALSE(shows(allow, pane));
    EXPECT_FALSE(shows(checking, pane));
    ASSERT_TRUE(shows(allowed, pane)) << "without reopening the pane";
    EXPECT_EQ(allowed->text(), "Allowed");
    EXPECT_EQ(allowed->color(), SystemColors::green());
    EXPECT_EQ(allowed->symbol(), "checkmark.circle.fill");
}

TEST_F(CalendarSettingsPaneTest, ShowingThePaneReadsAccessAgainAndRefusedAccessAsksAgain) {
    calendarStore.unreachable = true;
    makeController(Authorization::denied);
    {
        // This pane lives in its own block so that it is gone before access changes below; the
        // second pane then starts out never shown.
        CalendarSettingsPane pane(settings, *calendar);
        pane.show();
        settle();
        // No settings page to open on the desktop: the refused row says why and asks again.
        EXPECT_FALSE(shows(control(pane, "allowCalendar"), pane));
        EXPECT_FALSE(shows(control(pane, "calendarAllowed"), pane));
        EXPECT_FALSE(visibleTexts(pane).contains("Open Privacy Settings…"));
        ASSERT_TRUE(shows(control(pane, "calendarRefused"), pane));
        EXPECT_EQ(control<SymbolLabel>(pane, "calendarRefused")->text(), "Server unreachable");
        renderPane(pane, "calendar-denied");
        control<QPushButton>(pane, "askCalendarAgain")->click();
        ASSERT_EQ(calendarStore.pendingRequests.size(), 1);
        settle();
        EXPECT_TRUE(shows(control(pane, "calendarChecking"), pane));
        EXPECT_FALSE(shows(control(pane, "askCalendarAgain"), pane));
        calendarStore.answer(Authorization::denied);
        settle();
        EXPECT_TRUE(shows(control(pane, "calendarChecking"), pane)) << "a moment more";
        // Moves the manual time by the whole minimum, after which the held-back refusal may
        // appear.
        time.advance(CalendarController::leastChecking);
        settle();
        EXPECT_TRUE(shows(control(pane, "askCalendarAgain"), pane)) << "still refused";
        // The consent taken back is no server trouble.
        calendarStore.unreachable = false;
        // With access still denied but the server reachable, a refresh alone changes the reason
        // shown, without a new request.
        calendar->refresh(time.clock.now());
        settle();
        EXPECT_EQ(control<SymbolLabel>(pane, "calendarRefused")->text(), "Declined");
    }
    // Allowed elsewhere while another pane was shown.
    calendarStore.authorization = Authorization::fullAccess;
    // Taken before the second pane exists, so the later comparison counts only the fetches it
    // causes.
    const auto fetches = calendarStore.windows.size();
    CalendarSettingsPane pane(settings, *calendar);
    EXPECT_EQ(calendar->access(), CalendarController::Access::denied) << "not before it shows";
    pane.show();
    settle();
    EXPECT_EQ(calendar->access(), CalendarController::Access::granted);
    EXPECT_GT(calendarStore.windows.size(), fetches) << "the events are fetched again";
    EXPECT_TRUE(shows(control(pane, "calendarAllowed"), pane));
    // Reading access again on show must not turn into a request to the user.
    EXPECT_TRUE(calendarStore.pendingRequests.isEmpty());
}

// Without a calendar server the answer to Try Again comes at once: the row still shows
// that it asks, for a moment, before it shows the answer again.
TEST_F(CalendarSettingsPaneTest, TryAgainWithoutAServerShowsItAsksBeforeTheAnswer) {
    calendarStore.unreachable = true;
    makeController(Authorization::denied);
    CalendarSettingsPane pane(settings, *calendar);
    pane.show();
    settle();
    // The second round starts from the refusal the first one left, so the minimum wait has to
    // apply again for each request.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(shows(control(pane, "askCalendarAgain"), pane));
        control<QPushButton>(pane, "askCalendarAgain")->click();
        calendarStore.answer(Authorization::denied);
        settle();
        EXPECT_TRUE(shows(control(pane, "calendarChecking"), pane));
        EXPECT_FALSE(shows(control(pane, "askCalendarAgain"), pane));
        EXPECT_FALSE(shows(control(pane, "calendarRefused"), pane));
        // Half the minimum keeps the checking row and the second half ends it. The halves add up
        // to the whole only if the division by two drops nothing.
        time.advance(CalendarController::leastChecking / 2);
        settle();
        EXPECT_TRUE(shows(control(pane, "calendarChecking"), pane));
        time.advance(CalendarController::leastChecking / 2);
        settle();
        EXPECT_FALSE(shows(control(pane, "calendarChecking"), pane));
        EXPECT_TRUE(shows(control(pane, "calendarRefused"), pane));
        EXPECT_EQ(control<SymbolLabel>(pane, "calendarRefused")->text(), "Server unreachable");
    }
    // A server that answers shows at once.
    control<QPushButton>(pane, "askCalendarAgain")->click();
    calendarStore.unreachable = false;
    // Reachability is restored before the answer, and no time is advanced: only a refusal is held
    // back.
    calendarStore.answer(Authorization::fullAccess);
    settle();
    EXPECT_TRUE(shows(control(pane, "calendarAllowed"), pane));
    EXPECT_FALSE(shows(control(pane, "calendarChecking"), pane));
}

TEST_F(CalendarSettingsPaneTest, Renders) {
    CalendarSettingsPane pane(settings, *calendar);
    renderPane(pane, "calendar");
    const QStringList texts = visibleTexts(pane);
    // The list fits the starting state: undecided access gives the Allow… button, and alerts being
    // on brings the For row with both its choices. The ellipsis is not ASCII, hence fromUtf8.
    for (const char* text : {"Calendar access", "Page in the open notch", "Allow…", "Open notch",
                             "Show today beside the music", "Meetings", "Show upcoming meetings",
                             "For", "Video calls", "All events", "Sound when it starts"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
}
