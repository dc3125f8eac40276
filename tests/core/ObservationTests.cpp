/*
 * Checks how reads of observable values are tracked and who is told when they change. A tracking
 * call fires its callback once, before the new value is stored; keepObserving builds a loop on the
 * same idea, running its body at once and again on a later event loop turn. Tests therefore have
 * to call processPostedEvents before they look at a rerun. Derived stands between the two sides,
 * as a reader of its inputs and a value with readers of its own.
 */
#include "core/AppSettings.h"
#include "core/Derived.h"
#include "core/ObservationLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

using namespace velmora;

namespace {

// settings is built from domain, and members are created in order and destroyed in reverse, so
// domain has to stay first.
struct ObservationLoopTest : testing::Test {
    PreferenceDomain domain;
    AppSettings settings{domain};
};

} // namespace

TEST_F(ObservationLoopTest, RerunsOncePerChangeAndNotForEqualValues) {
    int runs = 0;
    bool seen = false;
    keepObserving([&] {
        ++runs;
        seen = settings.replaceSystemHUD();
    });
    EXPECT_EQ(runs, 1);

    settings.setReplaceSystemHUD(true); // equal: nobody hears of it
    // Gives a wrongly queued rerun the chance to run; without this turn the check below would pass
    // even if one were waiting.
    test::processPostedEvents();
    EXPECT_EQ(runs, 1);

    settings.setReplaceSystemHUD(false);
    EXPECT_EQ(runs, 1) << "the body never runs inside the change itself";
    test::processPostedEvents();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(seen);

    settings.setReplaceSystemHUD(true);
    test::processPostedEvents();
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(seen);
}

TEST_F(ObservationLoopTest, SeveralChangesInOneTurnCauseOneRerunThatSeesThemAll) {
    int runs = 0;
    std::pair<double, double> seen;
    keepObserving([&] {
        ++runs;
        seen = {settings.hoverDelay(), settings.closeDelay()};
    });
    // This change queues the rerun. By the time it runs the second value is set too, so runs goes
    // from 1 to 2 and the pair is complete.
    settings.setHoverDelay(0.5);
    settings.setCloseDelay(0.4);
    test::processPostedEvents();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seen, std::make_pair(0.5, 0.4));
}

TEST_F(ObservationLoopTest, WatchesOnlyWhatTheLastRunRead) {
    int runs = 0;
    keepObserving([&] {
        ++runs;
        // First run reads A (theaterMode); every later run reads B (timerClicks).
        if (runs == 1)
            (void)settings.theaterMode();
        else
            (void)settings.timerClicks();
    });
    // Run 1 read A, so this change causes run 2, which reads B instead and thereby stops watching
    // A.
    settings.setTheaterMode(true);
    test::processPostedEvents();
    EXPECT_EQ(runs, 2);

    settings.setTheaterMode(false); // no longer watched
    test::processPostedEvents();
    EXPECT_EQ(runs, 2);

    settings.setTimerClicks(false);
    test::processPostedEvents();
    EXPECT_EQ(runs, 3);
}

TEST_F(ObservationLoopTest, ABodyThatReadsNothingEndsTheLoop) {
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> weakOwner = owner;
    int calls = 0;
    // The weak pointer is copied into the body, which can then tell that the owner is gone without
    // keeping it alive.
    keepObserving([&, weakOwner] {
        ++calls;
        if (weakOwner.expired()) return;
        (void)settings.userName();
    });
    // Losing the owner runs nothing by itself: the loop still waits for userName, and the next
    // change to it causes the last run.
    owner.reset();
    settings.setUserName("Ada");
    test::processPostedEvents();
    EXPECT_EQ(calls, 2); // the re-run returned before reading: the loop is over
    settings.setUserName("Grace");
    test::processPostedEvents();
    EXPECT_EQ(calls, 2);
}

TEST(ObservationTrackingTest, FiresOnceBeforeTheValueChangesAndCancelDropsIt) {
    Observable<int> value{1};
    int fired = 0;
    int valueWhenFired = 0;
    // The returned token is dropped here, which does not cancel the tracking: the callback still
    // fires.
    withObservationTracking([&] { (void)value.get(); },
                            [&] {
                                ++fired;
                                // set(2) has not stored its value yet, so this sees 1. A reader
                                // that needs the new value has to wait until the change is over.
                                valueWhenFired = value.peek();
                            });
    value.set(2);
    value.set(3);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(valueWhenFired, 1);

    auto token = withObservationTracking([&] { (void)value.get(); }, [&] { ++fired; });
    token.cancel();
    value.set(4);
    EXPECT_EQ(fired, 1);

    // A mutation always notifies, even when it leaves the value as it was.
    withObservationTracking([&] { (void)value.get(); }, [&] { ++fired; });
    value.mutate([](int&) {});
    EXPECT_EQ(fired, 2);
}

TEST(ObservableTest, AnEditNotifiesOnlyWhenItChangesTheValue) {
    Observable<std::set<int>> keys{std::set<int>{1}};
    int fired = 0;
    withObservationTracking([&] { (void)keys.get(); }, [&] { ++fired; });
    // Inserting 1 into {1} and erasing an absent 2 leave the set equal, so both report false and
    // the tracking stays armed for the real removal below.
    EXPECT_FALSE(keys.edit([](auto& all) { all.insert(1); }));
    EXPECT_FALSE(keys.edit([](auto& all) { all.erase(2); }));
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(keys.edit([](auto& all) { all.erase(1); }));
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(keys.peek().empty());
}

TEST(ObservationTrackingTest, APropertyDestroyedDuringTheTrackedRunIsForgotten) {
    Observable<int> kept{1};
    // Held by pointer so that it can be destroyed while the tracked function is still running.
    auto doomed = std::make_unique<Observable<int>>(1);
    int fired = 0;
    // The inner call's reads also count for the outer one: both must forget it.
    withObservationTracking(
        [&] {
            withObservationTracking([&] { (void)doomed->get(); }, [] {});
            (void)kept.get();
            // By now both tracking calls have seen this property. If either kept a pointer to it,
            // setting up the observers afterwards would touch freed memory.
            doomed.reset();
        },
        [&] { ++fired; });
    kept.set(2);
    EXPECT_EQ(fired, 1);
}

// A derived value tells its readers only when its result changes, and its readers do not
// see its inputs.
TEST(DerivedTest, TellsItsReadersOnlyWhenTheResultChanges) {
    Observable<std::vector<int>> items{std::vector<int>{3, 1}};
    int computed = 0;
    Derived<int> first([&] {
        ++computed;
        return items.get().front();
    });
    int runs = 0, seen = 0;
    auto alive = std::make_shared<bool>(true);
    keepObserving([&, weak = std::weak_ptr(alive)] {
        if (weak.expired()) return;
        ++runs;
        seen = first.get();
    });
    EXPECT_EQ(seen, 3);

    // The front item stays 3 through both edits. The derived value is computed once more, gets 3
    // again and keeps quiet, so computed goes from 1 to 2 while runs stays at 1.
    items.mutate([](auto& all) { all.push_back(7); }); // the first item stays
    items.mutate([](auto& all) { all.back() = 8; });
    test::processPostedEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(computed, 2) << "two changes in a turn compute once";

    // The front goes from 3 to 5, a different result, so this time the loop's body runs again.
    items.mutate([](auto& all) { all.front() = 5; });
    test::processPostedEvents();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seen, 5);
    // From here on a run of the body would return before it touches the locals it holds by
    // reference.
    alive.reset();
}
