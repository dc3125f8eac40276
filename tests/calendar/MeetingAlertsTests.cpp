/*
 * Drives MeetingAlerts on a clock and scheduler that the tests move by hand, and checks which
 * meeting is alerted for, in which phase, and when the card and start callbacks run. The fixture
 * joins a fake store, the CalendarController over it, the settings and a fake URL opener. A test
 * fills the store, may set the clock, calls launch, and then moves time or changes the calendar or
 * settings, draining posted events before it reads the result. The MeetingAlertsRules tests skip
 * this set-up and pass explicit times to the rules for window, phase, choice, next wake-up and
 * subtitle.
 */
#include "CalendarFixtures.h"
#include "agents/LogCapture.h"
#include "calendar/CalendarController.h"
#include "calendar/MeetingAlerts.h"
#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeUrlOpener.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using test::storeItem;
using test::utc;
using Phase = MeetingAlerts::Phase;

namespace {

const QUrl zoomLink("https://zoom.us/j/42");

// Sums up both values in one string so that a test can compare them at once. Meeting and phase
// have to come and go together; if just one is there, the text says so and matches none of the
// expected states. The started check comes before std::get, which throws when the variant does not
// hold Upcoming.
QString describe(const std::optional<MeetingAlerts::Meeting>& meeting,
                 const std::optional<Phase>& phase) {
    if (!meeting) return phase ? "phase without meeting" : "none";
    if (!phase) return "meeting without phase";
    if (phase->isStarted()) return meeting->id + " started";
    return meeting->id + " upcoming " +
           QString::number(std::get<Phase::Upcoming>(phase->value).minutes);
}

// The wall clock moves with the scheduler, so each wake-up sees the time it was set for.
class LockstepTime {
public:
    void advance(double s) { scheduler.advance(s); }

    // Declared before the clock, which binds a reference to it and reads its time while being
    // constructed.
    test::ManualScheduler scheduler;
    class FollowingClock final : public Clock {
    public:
        explicit FollowingClock(const test::ManualScheduler& scheduler)
            : m_scheduler(scheduler) {}
        // The origin plus what the scheduler has advanced since the base, cut to whole
        // milliseconds. With an origin of 09:00 and the scheduler 90 seconds past the base, this
        // gives 09:01:30.
        QDateTime now() const override {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_scheduler.now() - m_base);
            return m_origin.addMSecs(elapsed.count());
        }
        // Jumps the clock without running the scheduler, so no wake-up fires. The base is renewed
        // as well; otherwise the time already elapsed would be added to the new date.
        void set(const QDateTime& date) {
            m_origin = date;
            m_base = m_scheduler.now();
        }

    private:
        const test::ManualScheduler& m_scheduler;
        QDateTime m_origin = test::utc(2026, 12, 14, 9);
        Instant m_base = m_scheduler.now();
    } clock{scheduler};
};

class MeetingAlertsTest : public testing::Test {
protected:
    // The meeting of most tests: 09:10 to 09:40 with a Zoom link; the clock reads 09:00.
    CalendarStore::Item meetingItem(const QString& id = "standup") {
        // The link is given as plain location text, not as a URL field, so the controller has to
        // find it there.
        auto item = storeItem(id, utc(2026, 12, 14, 9, 10), utc(2026, 12, 14, 9, 40), "Standup");
        item.location = zoomLink.toString();
        return item;
    }

    // Creates the engine and wires it the way the application does at launch.
    void launch() {
        // The controller gets a scheduler of its own, so pendingCount() on time.scheduler leaves
        // out whatever the controller schedules.
        controller = std::make_unique<CalendarController>(
            store, defaults, controllerScheduler, time.clock,
            [] { return LocalCalendar::of(QLocale("en_US"), QTimeZone::utc()); });
        alerts = std::make_unique<MeetingAlerts>(*controller, settings, opener, time.scheduler,
                                                 time.clock);
        // onCard is set before the first update and onStart after it. A card that is due at launch
        // is therefore shown, while a meeting already in its first minute passes its start with no
        // handler set, and that start is not made up for later.
        alerts->onCard = [this](const auto& m) { calls << "card " + m.id + " " + clockText(); };
        alerts->update(time.clock.now());
        alerts->onStart = [this](const auto& m) { calls << "start " + m.id + " " + clockText(); };
    }

    // Milliseconds are cut off, so a callback that runs a fraction after 09:09:00 is still
    // recorded as 09:09:00.
    QString clockText() const { return time.clock.now().toString("HH:mm:ss"); }
    QString state() const { return describe(alerts->meeting(), alerts->phase()); }

    // Moves time on second by second and returns each change of what is alerted for.
    QStringList runUntil(const QDateTime& end) {
        // A change is stamped with the end of the step that noticed it. A wake-up that runs
        // between 09:09:00 and 09:09:01 is listed here as 09:09:01, though its callback records
        // 09:09:00.
        QStringList changes;
        QString last = state();
        while (time.clock.now() < end) {
            time.advance(1);
            // Drained before the state is read, so that work posted during the step counts towards
            // this second.
            test::processPostedEvents();
            // The assignment inside the expression makes the new state the one that later steps
            // are compared with.
            if (state() != last) changes << clockText() + " " + (last = state());
        }
        return changes;
    }

    void changeCalendar() {
        // Both steps belong together: without the drain a test could read the state before the
        // change has arrived.
        store.change();
        test::processPostedEvents();
    }

    LockstepTime time;
    test::ManualScheduler controllerScheduler;
    PreferenceDomain defaults;
    AppSettings settings{defaults};
    test::FakeCalendarStore store;
    test::FakeUrlOpener opener;
    // Built in launch(), so that a test can first fill the store and set the clock and settings.
    // Members are destroyed in reverse order, which takes the alerts down before the controller
    // they were built on.
    std::unique_ptr<CalendarController> controller;
    std::unique_ptr<MeetingAlerts> alerts;
    QStringList calls;
};

} // namespace

// With a start at 09:10 the window opens at 09:05 and closes ten minutes past the start, at 09:20.
// The card comes at 09:09, when one minute is left, and the start callback at 09:10.
TEST_F(MeetingAlertsTest, ALinkedMeetingCountsDownAndFiresEachCallbackOnce) {
    store.items = {meetingItem()};
    launch();
    EXPECT_EQ(state(), "none");
    EXPECT_EQ(time.scheduler.pendingCount(), 1u) << "one wake-up, at the window's start";

    EXPECT_EQ(runUntil(utc(2026, 12, 14, 9, 9, 30)),
              QStringList({"09:05:01 standup upcoming 5", "09:06:01 standup upcoming 4",
                           "09:07:01 standup upcoming 3", "09:08:01 standup upcoming 2",
                           "09:09:01 standup upcoming 1"}));
    EXPECT_EQ(calls, QStringList{"card standup 09:09:00"});

    // Re-evaluating, or a change of the event, fires nothing again.
    alerts->update(time.clock.now());
    // The id stays the same, so the new title shows but the card already given for this meeting is
    // not repeated.
    store.items.front().title = "Standup (moved room)";
    changeCalendar();
    EXPECT_EQ(alerts->meeting()->title, "Standup (moved room)");
    EXPECT_EQ(calls.size(), 1);

    EXPECT_EQ(runUntil(utc(2026, 12, 14, 9, 30)),
              QStringList({"09:10:01 standup started", "09:20:01 none"}));
    EXPECT_EQ(calls, QStringList({"card standup 09:09:00", "start standup 09:10:00"}));
}

TEST_F(MeetingAlertsTest, JoinOpensTheLinkAndDismissesTheMeetingForGood) {
    store.items = {meetingItem()};
    // Inside the last minute before the start, so the card is due in the launch itself and is
    // stamped 09:09:30.
    time.clock.set(utc(2026, 12, 14, 9, 9, 30));
    launch();
    ASSERT_TRUE(alerts->meeting());
    alerts->join(*alerts->meeting());
    EXPECT_EQ(opener.opened, QList<QUrl>{zoomLink});
    EXPECT_EQ(state(), "none");
    // The dismissed meeting was the only one, so there is nothing left to wake up for.
    EXPECT_EQ(time.scheduler.pendingCount(), 0u);

    // Moving the event keeps it dismissed while its id stays.
    store.items.front().start = utc(2026, 12, 14, 9, 12);
    changeCalendar();
    // The moved meeting would be upcoming until 09:12 and started after that; neither phase may
    // appear, and no start callback may run.
    EXPECT_EQ(runUntil(utc(2026, 12, 14, 9, 15)), QStringList());
    EXPECT_EQ(calls, QStringList{"card standup 09:09:30"});
}

TEST_F(MeetingAlertsTest, AJoinThatOpensNothingKeepsTheMeetingAndSaysWhy) {
    store.items = {meetingItem()};
    time.clock.set(utc(2026, 12, 14, 9, 9, 30));
    launch();
    // The opener now turns the link down. join must then keep the meeting instead of dismissing
    // it.
    opener.opens = false;
    test::LogCapture log;
    alerts->join(*alerts->meeting());
    EXPECT_TRUE(log.contains("Nothing opened a https meeting link"));
    EXPECT_EQ(state(), "standup upcoming 1");
    alerts->update(time.clock.now());
    EXPECT_EQ(calls, QStringList{"card standup 09:09:30"}) << "the card does not fire again";
}

TEST_F(MeetingAlertsTest, EventsWithoutLinkCountOnlyWhenAskedFor) {
    auto unlinked = storeItem("lunch", utc(2026, 12, 14, 9, 10), utc(2026, 12, 14, 10), "Lunch");
    auto allDay = meetingItem("offsite");
    // This event has a link in its location and still is not alerted for, neither with links
    // required nor with all events switched on.
    allDay.start = utc(2026, 12, 14);
    allDay.end = utc(2026, 12, 15);
    allDay.isAllDay = true;
    store.items = {allDay, unlinked};
    time.clock.set(utc(2026, 12, 14, 9, 9, 30));
    launch();
    EXPECT_EQ(state(), "none");

    // The setting reaches the running alerts once posted events are drained; no new launch is
    // needed.
    settings.setMeetingAlertsAllEvents(true);
    test::processPostedEvents();
    EXPECT_EQ(state(), "lunch upcoming 1");
    EXPECT_EQ(runUntil(utc(2026, 12, 14, 9, 12)),
              QStringList({"09:10:01 lunch started", "09:11:01 none"}))
        << "without a link, one minute past the start";

    // Joining a meeting without a link only dismisses it.
    time.clock.set(utc(2026, 12, 14, 9, 10, 30));
    alerts->update(time.clock.now());
    alerts->join(*alerts->meeting());
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(state(), "none");
}

TEST_F(MeetingAlertsTest, SwitchedOffThereIsNothingToAlertAndNothingScheduled) {
    store.items = {meetingItem()};
    time.clock.set(utc(2026, 12, 14, 9, 10, 20));
    settings.setMeetingAlerts(false);
    launch();
    EXPECT_EQ(state(), "none");
    EXPECT_EQ(time.scheduler.pendingCount(), 0u);
    EXPECT_TRUE(calls.isEmpty());

    settings.setMeetingAlerts(true);
    test::processPostedEvents();
    EXPECT_EQ(state(), "standup started");
    // Twenty seconds past the start both callbacks are still due. Unlike in a launch with alerts
    // on, onStart is already set when the meeting first appears, so it runs too.
    EXPECT_EQ(calls, QStringList({"card standup 09:10:20", "start standup 09:10:20"}));
    settings.setMeetingAlerts(false);
    test::processPostedEvents();
    settings.setMeetingAlerts(true);
    test::processPostedEvents();
    EXPECT_EQ(calls.size(), 2) << "switching off and on fires nothing again";
}

TEST_F(MeetingAlertsTest, ALaunchDuringTheFirstMinuteShowsTheCardButPlaysNoStart) {
    store.items = {meetingItem()};
    time.clock.set(utc(2026, 12, 14, 9, 10, 30));
    launch();
    EXPECT_EQ(calls, QStringList{"card standup 09:10:30"});
    // Goes beyond the first minute to show that the start passed over at launch does not come
    // late.
    runUntil(utc(2026, 12, 14, 9, 12));
    EXPECT_EQ(calls, QStringList{"card standup 09:10:30"});
}

TEST_F(MeetingAlertsTest, WithoutCalendarAccessNothingIsAlerted) {
    store.items = {meetingItem()};
    time.clock.set(utc(2026, 12, 14, 9, 9, 30));
    launch();
    ASSERT_EQ(state(), "standup upcoming 1");
    // Access is withdrawn while a meeting is up. The next change of the store has to clear the
    // meeting and its wake-up as well.
    store.authorization = CalendarStore::Authorization::denied;
    changeCalendar();
    EXPECT_EQ(state(), "none");
    EXPECT_EQ(time.scheduler.pendingCount(), 0u);
}

TEST(MeetingAlertsRules, TheWindowAndPhaseBoundaries) {
    const QDateTime start = utc(2026, 12, 14, 9, 10);
    const auto linked = test::event("m", start, start.addSecs(3600), false, zoomLink);
    const QSet<QString> none;
    // Offsets are seconds from the start, negative before it. They are passed on as whole
    // milliseconds, so -300.5 becomes -300500, half a second before the window opens.
    const auto alertedAt = [&](double offset) {
        return MeetingAlerts::candidate({linked}, start.addMSecs(qint64(offset * 1000)), false,
                                        none)
            .has_value();
    };
    EXPECT_TRUE(alertedAt(-300));
    EXPECT_FALSE(alertedAt(-300.5));
    EXPECT_TRUE(alertedAt(599.9));
    EXPECT_FALSE(alertedAt(600)) << "the upper bound is excluded";

    const auto shortOne = test::event("s", start, start.addSecs(120), false, zoomLink);
    EXPECT_EQ(MeetingAlerts::window(shortOne).second, start.addSecs(120)) << "its end, if earlier";
    // Ends 400 seconds before its own start, which is 100 seconds before the window would open.
    // The bounds must come out equal and not reversed, so that no time lies between them.
    const auto endsEarly = test::event("e", start, start.addSecs(-400), false, zoomLink);
    const auto window = MeetingAlerts::window(endsEarly);
    EXPECT_EQ(window.first, window.second) << "empty";

    // Minutes are rounded up: 61 seconds before the start give 2, 60 give 1, and half a second
    // still gives 1, so the count does not reach 0 before the start. The start itself already
    // counts as started.
    const QList<std::pair<double, Phase>> phases = {
        {-300, Phase::upcoming(5)}, {-61, Phase::upcoming(2)}, {-60, Phase::upcoming(1)},
        {-0.5, Phase::upcoming(1)}, {0, Phase::started()},     {30, Phase::started()},
    };
    for (const auto& [offset, phase] : phases)
        EXPECT_EQ(MeetingAlerts::phase(start, start.addMSecs(qint64(offset * 1000))), phase)
            << offset;
}

TEST(MeetingAlertsRules, PicksTheFreshestThenTheEarliestThenTheFirst) {
    const QDateTime now = utc(2026, 12, 14, 9, 10);
    const auto linked = [](const char* id, const QDateTime& start) {
        return test::event(id, start, start.addSecs(3600), false, zoomLink);
    };
    const auto pick = [&](const QList<CalendarEvent>& events) {
        auto chosen = MeetingAlerts::candidate(events, now, false, {});
        return chosen ? chosen->id : QString("none");
    };
    // Both are inside their windows: one began two minutes ago, the other begins in three. The one
    // still to come wins, although its start is further from now.
    EXPECT_EQ(pick({linked("started", now.addSecs(-120)), linked("soon", now.addSecs(180))}),
              "soon");
    // Of two meetings still to come, the one 60 seconds ahead beats the one 240 seconds ahead,
    // although it is listed second.
    EXPECT_EQ(pick({linked("later", now.addSecs(240)), linked("sooner", now.addSecs(60))}),
              "sooner");
    EXPECT_EQ(pick({linked("first", now.addSecs(60)), linked("second", now.addSecs(60))}), "first");
    // The last argument holds the ids of dismissed meetings; the only candidate is in it, so none
    // is left.
    EXPECT_EQ(MeetingAlerts::candidate({linked("gone", now.addSecs(60))}, now, false, {"gone"}),
              std::nullopt);
}

TEST(MeetingAlertsRules, ABoundaryAtNowIsNotTheNextChange) {
    const QDateTime start = utc(2026, 12, 14, 9, 10);
    const auto meeting = test::event("m", start, start.addSecs(3600), false, zoomLink);
    // The window opens exactly now, so the answer is the next boundary, 240 seconds before the
    // start, where the count goes from 5 to 4. Giving back now itself would ask for a wake-up at
    // the moment being handled, over and over.
    EXPECT_EQ(MeetingAlerts::nextChange({meeting}, start.addSecs(-300), false, {}),
              start.addSecs(-240));
    EXPECT_EQ(MeetingAlerts::nextChange({meeting}, start.addSecs(-30), false, {}), start);
    // One minute past the start is still a time to wake up for, although a linked meeting stays in
    // its window until 600 seconds.
    EXPECT_EQ(MeetingAlerts::nextChange({meeting}, start, false, {}), start.addSecs(60));
    EXPECT_EQ(MeetingAlerts::nextChange({meeting}, start.addSecs(600), false, {}), std::nullopt);
}

TEST(MeetingAlertsRules, TheSubtitleGivesTheTimesAndTheService) {
    const LocalCalendar us = LocalCalendar::of(QLocale("en_US"), QTimeZone("America/New_York"));
    MeetingAlerts::Meeting meeting{"m",
                                   "Sync",
                                   test::at(us.timeZone, 2026, 12, 14, 9),
                                   test::at(us.timeZone, 2026, 12, 14, 9, 30),
                                   Qt::blue,
                                   QUrl("https://acme.zoom.us/j/1")};
    EXPECT_EQ(meeting.subtitle(us), "9:00 AM – 9:30 AM · Zoom");
    meeting.joinURL.reset();
    EXPECT_EQ(meeting.subtitle(us), "9:00 AM – 9:30 AM");
    // A link whose host belongs to no known service reads like no link at all: the text ends after
    // the times, with no separator left over.
    meeting.joinURL = QUrl("https://example.com/room");
    EXPECT_EQ(meeting.subtitle(us), "9:00 AM – 9:30 AM");
}
