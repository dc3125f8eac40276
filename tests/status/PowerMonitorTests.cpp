/*
 * Checks how battery readings become activities, in three layers. The pure comparison of two
 * snapshots decides which change is news, reading turns raw power source entries into a snapshot
 * or nothing, and the monitor joins the two: it keeps the last good snapshot, reads again on each
 * change notice and reports what the comparison yields. Fake sources supply the entries and the
 * notices.
 */
#include "fakes/FakePowerSources.h"
#include "status/PowerMonitor.h"

#include <gtest/gtest.h>

using namespace velmora;
using test::FakePowerSources;

namespace {

using Snapshot = PowerMonitor::Snapshot;

// The two flags are on AC and charging, in that order.
Snapshot onBattery(qint64 percent) {
    return {percent, false, false};
}

} // namespace

TEST(PowerMonitorTest, EventsFromOneReadingToTheNext) {
    const std::optional<TransientActivity> none;
    auto low = [](qint64 p) { return TransientActivity::power(p, PowerState::low()); };
    struct Case {
        Snapshot old, now;
        std::optional<TransientActivity> event;
    };
    // The low levels are 20, 10 and 5. One is news when the charge falls from above it to it or
    // below: 21 to 20 reports, 20 to 19 does not. A fall past several gives one event carrying the
    // new percentage. Plugging in and unplugging are news at any level, but a change in charging
    // alone is not.
    const std::vector<Case> cases{
        {onBattery(21), onBattery(20), low(20)},
        {onBattery(20), onBattery(19), none},
        {onBattery(11), onBattery(10), low(10)},
        {onBattery(6), onBattery(5), low(5)},
        {onBattery(5), onBattery(4), none},
        {onBattery(25), onBattery(4), low(4)}, // one event for three thresholds
        {onBattery(10), onBattery(30), none},  // rising
        {{50, false, false},
         {50, true, true},
         TransientActivity::power(50, PowerState::pluggedIn(true))},
        {{100, false, false},
         {100, true, false},
         TransientActivity::power(100, PowerState::pluggedIn(false))},
        {{60, true, true},
         {61, false, false},
         TransientActivity::power(61, PowerState::onBattery())},
        {{60, true, true}, {60, true, false}, none}, // charging stops on the adapter
        {{60, true, false}, {60, true, true}, none},
        {{21, true, false}, {4, true, false}, none}, // levels on the adapter are no news
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PowerMonitor::event(c.old, c.now), c.event)
            << c.old.percent << " -> " << c.now.percent << " on AC " << c.now.isOnAC;
    }
}

TEST(PowerMonitorTest, ReadsTheFirstUsableInternalBattery) {
    FakePowerSources sources;
    auto battery = FakePowerSources::battery;
    QVariantMap ups = battery(80, 100, true, false);
    ups[QStringLiteral("Type")] = QStringLiteral("UPS");
    // The same number as a floating-point value, which is not accepted as a capacity, so the
    // battery is passed over.
    QVariantMap fractional = battery(40, 100, false, false);
    fractional[QStringLiteral("Current Capacity")] = 40.0;
    // Flags of the wrong type do not disqualify the battery; they read as not on AC and not
    // charging.
    QVariantMap oddFlags = battery(30, 100, false, false);
    oddFlags[QStringLiteral("Power Source State")] = 1;
    oddFlags[QStringLiteral("Is Charging")] = 1;

    struct Case {
        std::optional<QList<QVariantMap>> sources;
        std::optional<Snapshot> snapshot;
    };
    // The percentage is rounded: 4999 of 10000 is 49.99 and gives 50. An entry that cannot be used
    // is skipped in favour of a later one, and a full capacity of 0 gives no reading. An empty
    // list and a failed query both end without a snapshot.
    const std::vector<Case> cases{
        {QList{battery(4999, 10000, true, true)}, Snapshot{50, true, true}},
        {QList{battery(4950, 10000, false, false)}, Snapshot{50, false, false}}, // half rounds up
        {QList{ups}, std::nullopt},
        {QList{ups, battery(70, 100, false, false)}, Snapshot{70, false, false}},
        {QList{fractional}, std::nullopt},
        {QList{battery(10, 0, false, false)}, std::nullopt},
        {QList{oddFlags}, Snapshot{30, false, false}},
        {QList<QVariantMap>{}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        sources.sources = c.sources;
        EXPECT_EQ(PowerMonitor::read(sources), c.snapshot);
    }
}

TEST(PowerMonitorTest, TheFirstReadingIsTheBaselineAndFailedReadingsChangeNothing) {
    FakePowerSources sources;
    sources.sources = QList{FakePowerSources::battery(21, 100, false, false)};
    std::vector<TransientActivity> events;
    PowerMonitor monitor(sources, [&](TransientActivity a) { events.push_back(a); });
    ASSERT_TRUE(monitor.isListening());
    EXPECT_EQ(monitor.last(), Snapshot(onBattery(21)));

    // Had the failed reading cleared the last one, the 20 below would only be stored as a new
    // baseline and its event lost.
    sources.sources.reset();
    sources.announce();
    EXPECT_EQ(monitor.last(), Snapshot(onBattery(21))) << "an unreadable battery keeps the last";
    sources.change(20, false);
    sources.change(20, false);
    // The second 20 is compared with the first, so no threshold is crossed again.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], TransientActivity::power(20, PowerState::low()));
}

TEST(PowerMonitorTest, WithoutAFirstReadingTheFirstSuccessIsOnlyStored) {
    FakePowerSources sources;
    sources.sources.reset();
    std::vector<TransientActivity> events;
    PowerMonitor monitor(sources, [&](TransientActivity a) { events.push_back(a); });
    EXPECT_FALSE(monitor.last());
    // Being on the adapter is no news here, as there is nothing to compare it with; it becomes the
    // baseline that makes the unplugging below an event.
    sources.change(50, true, true);
    EXPECT_TRUE(events.empty());
    sources.change(50, false);
    EXPECT_EQ(events, std::vector{TransientActivity::power(50, PowerState::onBattery())});
}

TEST(PowerMonitorTest, WithoutChangeNotificationsNothingIsEverReported) {
    FakePowerSources sources;
    sources.canNotify = false;
    sources.sources = QList{FakePowerSources::battery(21, 100, false, false)};
    int events = 0;
    PowerMonitor monitor(sources, [&](TransientActivity) { ++events; });
    EXPECT_FALSE(monitor.isListening());
    // A fall from 21 to 3 would pass all three thresholds, so silence here shows that the change
    // never arrived.
    sources.change(3, false);
    EXPECT_EQ(events, 0);
}

TEST(PowerMonitorTest, ChangesAfterTheMonitorIsGoneAreIgnored) {
    FakePowerSources sources;
    sources.sources = QList{FakePowerSources::battery(50, 100, false, false)};
    int events = 0;
    auto monitor = std::make_unique<PowerMonitor>(sources, [&](TransientActivity) { ++events; });
    // The sources outlive the monitor, which must stop listening when it goes; plugging in would
    // otherwise call into a destroyed object.
    monitor.reset();
    sources.change(50, true, true);
    EXPECT_EQ(events, 0);
}
