/*
 * Drives CalendarController against a fake store and a hand-moved clock, and checks what it
 * fetches, keeps, publishes and stores. A test fills the store, calls start() to build the
 * controller, which reads the store at once, and then changes the store, the clock or the
 * authorization. A refresh follows from the ticker, a change notice, an answered access request or
 * a direct call. The fake store records each fetched window, so the size of that list tells
 * whether a fetch took place. Observers are told through posted events, which a test has to
 * process before it counts notifications.
 */
#include "CalendarFixtures.h"
#include "calendar/CalendarController.h"
#include "core/ObservationLoop.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeCalendarStore.h"
#include "platform/UnavailableCalendarStore.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using test::at;
using test::storeItem;
using Access = CalendarController::Access;
using Authorization = CalendarStore::Authorization;

namespace {

// The controller is not built in a SetUp, because its first fetch happens on construction: store
// items, authorization, defaults and calendar have to be in place before start() is called.
class CalendarControllerTest : public testing::Test {
protected:
    // The clock is set first, since the new controller takes its day and its fetch window from it.
    // The calendar is handed over as a function that reads the fixture's member, so a test may
    // replace that member before calling this.
    void start(const QDateTime& now) {
        time.clock.set(now.toUTC());
        controller = std::make_unique<CalendarController>(store, defaults, time.scheduler,
                                                          time.clock, [this] { return calendar; });
    }
    QStringList ids(const QList<CalendarEvent>& events) const {
        QStringList list;
        for (const auto& e : events)
            list << e.id;
        return list;
    }

    // The controller holds on to the members above it, so it is declared last and destroyed first.
    // Moving it up would leave it alive while its store and scheduler are already gone.
    test::ManualTime time;
    PreferenceDomain defaults;
    test::FakeCalendarStore store;
    LocalCalendar calendar = LocalCalendar::of(QLocale("de_DE"), test::berlin);
    std::unique_ptr<CalendarController> controller;
};

// One moment and the window expected for it. The times are given in the zone of the case and
// compared in UTC; end is exclusive, the midnight after the last day covered.
struct WindowCase {
    const char* name;
    const char* locale;
    QTimeZone zone;
    QDateTime now, start, end;
    int hours; // the window's length in real hours
};

class FetchWindow : public CalendarControllerTest,
                    public testing::WithParamInterface<WindowCase> {};

} // namespace

// The window runs from the first midnight of the week to its end, or to the end of tomorrow if
// that is later. On Wednesday 21 October tomorrow lies inside the week, so it ends on the 26th; on
// Sunday the 25th tomorrow is the 26th, so it ends on the 27th, a day beyond the week.
TEST_P(FetchWindow, IsTheWeekStretchedToCoverTomorrow) {
    const WindowCase& c = GetParam();
    calendar = LocalCalendar::of(QLocale(c.locale), c.zone);
    start(c.now);
    ASSERT_EQ(store.windows.size(), 1);
    const auto window = store.windows.front();
    EXPECT_EQ(window.start, c.start.toUTC())
        << window.start.toTimeZone(c.zone).toString().toStdString();
    EXPECT_EQ(window.end, c.end.toUTC()) << window.end.toTimeZone(c.zone).toString().toStdString();
    // secsTo counts elapsed time, so the hour of a clock change shows: a week holding the autumn
    // change is 7 * 24 + 1 = 169 hours, or 608400 seconds.
    EXPECT_EQ(window.start.secsTo(window.end), qint64(c.hours) * 3600);

    const QList<QDateTime> week = controller->week();
    ASSERT_EQ(week.size(), 7);
    EXPECT_EQ(week.front(), controller->week().front());
    // Days must be stepped by date, not by 24 hours. From midnight on 1 November in New York, 24
    // hours lead to 23:00 on the same day; from 8 March they lead to 01:00 on the 9th.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(week[i].toTimeZone(c.zone).time(), QTime(0, 0)) << "day " << i;
    // Every locale but de_DE is expected to start on Sunday, so a case with another Monday-first
    // locale needs this condition widened.
    EXPECT_EQ(week.front().toTimeZone(c.zone).date().dayOfWeek(),
              std::string(c.locale) == "de_DE" ? Qt::Monday : Qt::Sunday);
}

INSTANTIATE_TEST_SUITE_P(
    DaylightSaving, FetchWindow,
    testing::Values(
        // Monday-first; the clocks go back on Sunday 25 October 2026.
        WindowCase{"MondayFirstMidWeek", "de_DE", test::berlin, at(test::berlin, 2026, 10, 21, 10),
                   at(test::berlin, 2026, 10, 19), at(test::berlin, 2026, 10, 26), 7 * 24 + 1},
        WindowCase{"MondayFirstLastDay", "de_DE", test::berlin, at(test::berlin, 2026, 10, 25, 10),
                   at(test::berlin, 2026, 10, 19), at(test::berlin, 2026, 10, 27), 8 * 24 + 1},
        // Sunday-first; the clocks go back on Sunday 1 November and forward on 8 March.
        WindowCase{"SundayFirstLastDay", "en_US", test::newYork,
                   at(test::newYork, 2026, 10, 31, 10), at(test::newYork, 2026, 10, 25),
                   at(test::newYork, 2026, 11, 2), 8 * 24 + 1},
        WindowCase{"SundayFirstChangeDay", "en_US", test::newYork,
                   at(test::newYork, 2026, 11, 1, 10), at(test::newYork, 2026, 11, 1),
                   at(test::newYork, 2026, 11, 8), 7 * 24 + 1},
        WindowCase{"SundayFirstSpringForward", "en_US", test::newYork,
                   at(test::newYork, 2026, 3, 8, 12), at(test::newYork, 2026, 3, 8),
                   at(test::newYork, 2026, 3, 15), 7 * 24 - 1}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST_F(CalendarControllerTest, TheLocaleGivesTheFirstDayOfTheWeek) {
    EXPECT_EQ(LocalCalendar::firstWeekdayOf(QLocale("de_DE")), Qt::Monday);
    EXPECT_EQ(LocalCalendar::firstWeekdayOf(QLocale("en_US")), Qt::Sunday);
    EXPECT_EQ(LocalCalendar::firstWeekdayOf(QLocale("ar_EG")), Qt::Saturday);
}

// The items sit on the edges of "today" and "remaining", and are listed out of order so that
// sorting shows. An event whose end equals now counts as over, which is why endsNow is missing
// from events() but present in events(now), which covers the whole day.
TEST_F(CalendarControllerTest, KeepsTodaysRemainingEventsInEventOrder) {
    const QDateTime now = at(test::berlin, 2026, 12, 16, 10); // Wednesday
    store.items = {
        storeItem("ended", at(test::berlin, 2026, 12, 16, 8), now.addSecs(-1)),
        storeItem("endsNow", at(test::berlin, 2026, 12, 16, 9), now),
        storeItem("late", at(test::berlin, 2026, 12, 16, 15), at(test::berlin, 2026, 12, 16, 16)),
        storeItem("running", at(test::berlin, 2026, 12, 16, 9), at(test::berlin, 2026, 12, 16, 11)),
        storeItem("allDay", at(test::berlin, 2026, 12, 16), at(test::berlin, 2026, 12, 17),
                  "Holiday", true),
        storeItem("overnight", at(test::berlin, 2026, 12, 15, 23),
                  at(test::berlin, 2026, 12, 16, 1)),
        storeItem("tomorrow", at(test::berlin, 2026, 12, 17), at(test::berlin, 2026, 12, 17, 1)),
    };
    start(now);
    EXPECT_EQ(ids(controller->span()), QStringList({"ended", "endsNow", "late", "running", "allDay",
                                                    "overnight", "tomorrow"}))
        << "the store's order";
    EXPECT_EQ(ids(controller->events()), QStringList({"allDay", "running", "late"}));
    // allDay starts an hour after overnight and still leads, so all-day events go before timed
    // ones whatever their start. endsNow and running both start at 9:00 and keep the store's
    // order.
    EXPECT_EQ(ids(controller->events(now)),
              QStringList({"allDay", "overnight", "ended", "endsNow", "running", "late"}));
    EXPECT_EQ(ids(controller->events(at(test::berlin, 2026, 12, 15, 12))),
              QStringList({"overnight"}));
    // allDay ends at the midnight where tomorrow begins and the event named tomorrow starts there,
    // so each belongs to one side only.
    EXPECT_EQ(ids(controller->tomorrow()), QStringList({"tomorrow"}));
    EXPECT_EQ(controller->today(), now);
}

TEST_F(CalendarControllerTest, WithoutAccessNothingOfTheCalendarIsKept) {
    store.items = {
        storeItem("a", at(test::berlin, 2026, 12, 16, 11), at(test::berlin, 2026, 12, 16, 12))};
    start(at(test::berlin, 2026, 12, 16, 10));
    ASSERT_EQ(controller->access(), Access::granted);
    ASSERT_EQ(controller->span().size(), 1);

    for (Authorization status : {Authorization::writeOnly, Authorization::denied,
                                 Authorization::restricted, Authorization::notDetermined}) {
        // Each round first gets its events back. Without this, the later rounds would find the
        // span already empty and prove nothing about their own status.
        store.authorization = Authorization::fullAccess;
        controller->refresh(time.clock.now());
        ASSERT_EQ(controller->span().size(), 1);
        store.authorization = status;
        // Counted after the granted refresh, so that only a fetch made under the lesser status
        // could raise it.
        const int fetches = int(store.windows.size());
        controller->refresh(time.clock.now());
        EXPECT_EQ(controller->access(),
                  status == Authorization::notDetermined ? Access::notAsked : Access::denied);
        EXPECT_TRUE(controller->events().isEmpty());
        EXPECT_TRUE(controller->span().isEmpty()) << "the alerts and day marks read the span";
        EXPECT_EQ(store.windows.size(), fetches) << "nothing is fetched";
    }
}

// A refresh may fetch again and still has to stay silent about values that came out equal.
// Otherwise each minute would rerun every observer of the events.
TEST_F(CalendarControllerTest, ARefreshThatFindsNothingNewNotifiesOnlyToday) {
    store.items = {
        storeItem("a", at(test::berlin, 2026, 12, 16, 11), at(test::berlin, 2026, 12, 16, 12))};
    start(at(test::berlin, 2026, 12, 16, 10));
    QStringList runs;
    // Registers an observer that notes its name on each run. It copies name and read because it
    // outlives this call.
    auto observe = [&](const char* name, auto read) {
        keepObserving([&runs, name, read] {
            read();
            runs << name;
        });
    };
    observe("events", [&] { controller->events(); });
    observe("span", [&] { controller->span(); });
    observe("access", [&] { controller->access(); });
    observe("today", [&] { controller->today(); });
    // Observing runs each reader once to learn what it depends on; those first runs are dropped.
    runs.clear();

    time.advance(60); // the ticker
    test::processPostedEvents();
    EXPECT_EQ(runs, QStringList{"today"});
    // The second window proves that the ticker did fetch, so the silence of the other observers
    // comes from equal results.
    EXPECT_EQ(store.windows.size(), 2);

    runs.clear();
    store.items.front().title = "Renamed";
    store.change();
    test::processPostedEvents();
    // Sorted because the order in which observers run is not part of what is tested.
    runs.sort();
    EXPECT_EQ(runs, QStringList({"events", "span"})) << "same instant: today does not change";
    EXPECT_EQ(controller->span().front().title, "Renamed");
}

TEST_F(CalendarControllerTest, TheModeIsStoredOnEveryAssignment) {
    defaults.set(QStringLiteral("Week"), "calendarPageMode");
    start(at(test::berlin, 2026, 12, 16, 10));
    EXPECT_EQ(controller->mode(), CalendarController::Mode::day) << "letter case counts";

    int notified = 0;
    keepObserving([&] {
        controller->mode();
        ++notified;
    });
    // With the key removed, only a fresh write can bring "day" back. The count stays at 1, the
    // observer's first run, so assigning the same mode writes it without notifying.
    defaults.removeObject("calendarPageMode");
    controller->setMode(CalendarController::Mode::day);
    test::processPostedEvents();
    EXPECT_EQ(defaults.string("calendarPageMode"), "day") << "written even when unchanged";
    EXPECT_EQ(notified, 1);
    controller->setMode(CalendarController::Mode::week);
    test::processPostedEvents();
    EXPECT_EQ(defaults.string("calendarPageMode"), "week");
    EXPECT_EQ(notified, 2);

    defaults.set(QStringLiteral("week"), "calendarPageMode");
    // The old controller goes first, so the mode of the new one can only come from the stored
    // value.
    controller.reset();
    start(at(test::berlin, 2026, 12, 16, 10));
    EXPECT_EQ(controller->mode(), CalendarController::Mode::week);
}

// Until consent is settled nothing is fetched. The answer itself then triggers the refresh, and
// the error text that comes with it does not stop the access from being granted.
TEST_F(CalendarControllerTest, AnAccessRequestRefreshesWhateverItsAnswer) {
    store.authorization = Authorization::notDetermined;
    store.items = {
        storeItem("a", at(test::berlin, 2026, 12, 16, 11), at(test::berlin, 2026, 12, 16, 12))};
    start(at(test::berlin, 2026, 12, 16, 10));
    EXPECT_EQ(controller->access(), Access::notAsked);
    EXPECT_TRUE(store.windows.isEmpty());

    controller->requestAccess();
    ASSERT_EQ(store.pendingRequests.size(), 1);
    EXPECT_TRUE(controller->isChecking()) << "until the answer comes";
    // Moves the clock off the start time, so today() can match it below only if the answer caused
    // a refresh.
    time.clock.advance(5);
    store.answer(Authorization::fullAccess, QStringLiteral("an error the store does not read"));
    EXPECT_EQ(controller->access(), Access::granted);
    EXPECT_EQ(controller->span().size(), 1);
    EXPECT_EQ(controller->today(), time.clock.now());
    // An answer that comes at once (no server) still shows that it was asked for.
    EXPECT_TRUE(controller->isChecking()) << "held a moment";
    time.advance(CalendarController::leastChecking);
    EXPECT_FALSE(controller->isChecking());

    // A request is left open while the controller is destroyed, so the late answer must not reach
    // the dead object.
    controller->requestAccess();
    controller.reset();
    store.answer(Authorization::denied); // after the controller is gone: nothing happens
    EXPECT_FALSE(store.onChange) << "the controller stops following the store";
}

// The calendar server goes while its events are shown: the store says so with a change
// notice, and nothing of what was read stays, Join links included; it comes back the same way.
TEST_F(CalendarControllerTest, AnUnreachableServerIsToldApartAndLeavesNothingBehind) {
    store.items = {
        storeItem("a", at(test::berlin, 2026, 12, 16, 11), at(test::berlin, 2026, 12, 16, 12))};
    start(at(test::berlin, 2026, 12, 16, 10));
    ASSERT_EQ(controller->events().size(), 1);
    EXPECT_FALSE(controller->isUnreachable());

    // Access reads denied here just as after a refusal by the user; only isUnreachable() tells the
    // two apart.
    store.authorization = Authorization::denied;
    store.unreachable = true;
    store.change();
    EXPECT_EQ(controller->access(), Access::denied);
    EXPECT_TRUE(controller->isUnreachable());
    EXPECT_TRUE(controller->events().isEmpty());
    EXPECT_TRUE(controller->span().isEmpty());

    store.authorization = Authorization::fullAccess;
    store.unreachable = false;
    store.change();
    EXPECT_FALSE(controller->isUnreachable());
    EXPECT_EQ(controller->events().size(), 1);

    // Before the server first answers, the stored consent is being checked.
    store.authorization = Authorization::notDetermined;
    // No request is open at this point: isChecking() is true because the store is still reaching
    // its server.
    store.reaching = true;
    controller->refresh(time.clock.now());
    EXPECT_EQ(controller->access(), Access::notAsked);
    EXPECT_TRUE(controller->isChecking());
}

TEST_F(CalendarControllerTest, TheTickerRefreshesEveryMinute) {
    start(at(test::berlin, 2026, 12, 16, 10));
    for (int minute = 1; minute <= 3; ++minute) {
        time.advance(59.9);
        EXPECT_EQ(store.windows.size(), minute);
        time.advance(0.1);
        EXPECT_EQ(store.windows.size(), minute + 1);
    }
    EXPECT_EQ(controller->today(), time.clock.now());
    controller.reset();
    // A ticker left in the scheduler would fire into a destroyed controller.
    EXPECT_EQ(time.scheduler.pendingCount(), 0u);
}

// Asking for access must not lift the denial. Posted events are processed before the second check,
// so an answer delivered late would show as well.
TEST(UnavailableCalendar, WithoutACalendarDatabaseAccessStaysDenied) {
    test::ManualTime time;
    PreferenceDomain defaults;
    UnavailableCalendarStore store;
    CalendarController controller(store, defaults, time.scheduler, time.clock);
    EXPECT_EQ(controller.access(), Access::denied);
    controller.requestAccess();
    test::processPostedEvents();
    EXPECT_EQ(controller.access(), Access::denied);
    EXPECT_TRUE(controller.span().isEmpty());
}
