/*
 * Runs the battery path over a private system bus: a fake UPower service publishes device
 * properties, UPowerSources reads them and describes the battery, and PowerMonitor turns changes
 * into activities. The fixture records these activities and also shows them in an ActivityCenter.
 * Service and app use separate connections, so changes really cross the bus, and the tests wait
 * for a result or make a round trip before they check it. The last test calls the description code
 * directly, without a bus.
 */
#include "fakes/FakePowerSources.h"
#include "activity/ActivityCenter.h"
#include "platform/linux/UPowerSources.h"
#include "status/FakeUPower.h"
#include "status/PowerMonitor.h"
#include "support/ManualScheduler.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using test::FakeUPower;
using test::waitUntil;

namespace {

class UPowerBusTest : public testing::Test {
protected:
    // Each test calls this first, since the pointers are empty until then. The service goes up
    // before the reader, and the reader before the monitor that uses it.
    void start(double percent) {
        ASSERT_TRUE(bus.isRunning());
        upower = std::make_unique<FakeUPower>(serviceSide, percent);
        sources = std::make_unique<UPowerSources>(appSide);
        monitor = std::make_unique<PowerMonitor>(*sources, [this](TransientActivity activity) {
            events.push_back(activity);
            activities.show(activity);
        });
        // Waits for the first reading: later changes are judged against it, and fallTo() reads
        // last() without checking that it is there.
        ASSERT_TRUE(waitUntil([&] { return monitor->last().has_value(); }));
    }
    // Announces a new percentage and waits until the monitor has read it.
    void fallTo(double percent) {
        upower->set(FakeUPower::displayDevice, {{QStringLiteral("Percentage"), percent}});
        // The monitor reports whole percents, so 19.4 is awaited as 19 and 10.2 as 10. When the
        // rounded value stays the same, as from 5.4 to 4.6, the wait ends at once.
        const qint64 expected = std::llround(percent);
        ASSERT_TRUE(waitUntil([&] { return monitor->last()->percent == expected; })) << percent;
    }
    // Every message the app side sent before now has reached the fake service.
    void drainAppSide() {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.UPower"), FakeUPower::linePower,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        ask << QStringLiteral("org.freedesktop.UPower.Device");
        // The bus keeps the order of messages from one connection to another, so the answer to
        // this call shows that the earlier ones have arrived.
        QDBusPendingCall call = appSide.asyncCall(ask);
        ASSERT_TRUE(waitUntil([&] { return call.isFinished(); }));
    }

    // Members are destroyed in reverse order: the monitor and the reader go before the connections
    // they use and before the list and the center that the callback writes to.
    test::PrivateBus bus{test::PrivateBus::Kind::system};
    QDBusConnection serviceSide = bus.connect();
    QDBusConnection appSide = bus.connect();
    test::ManualScheduler scheduler;
    ActivityCenter activities{scheduler};
    std::vector<TransientActivity> events;
    std::unique_ptr<FakeUPower> upower;
    std::unique_ptr<UPowerSources> sources;
    std::unique_ptr<PowerMonitor> monitor;
};

} // namespace

TEST_F(UPowerBusTest, PluggingInTheChargerShowsTheChargingActivity) {
    start(64.2);
    EXPECT_EQ(monitor->last(), (PowerMonitor::Snapshot{64, false, false}));
    EXPECT_EQ(sources->descriptions()->value(0).value(QStringLiteral("Time to Empty")), 120);

    // Changed without a signal. The next line announces the charging state, so the app finds both
    // values in place when it reads, and one activity tells of the charger and the charging
    // together.
    upower->set(FakeUPower::linePower, {{QStringLiteral("Online"), true}}, false);
    upower->set(FakeUPower::displayDevice, {{QStringLiteral("State"), 1u}});
    ASSERT_TRUE(waitUntil([&] { return activities.current.peek().has_value(); }));
    EXPECT_EQ(*activities.current.peek(),
              TransientActivity::power(64, PowerState::pluggedIn(true)));

    upower->set(FakeUPower::linePower, {{QStringLiteral("Online"), false}});
    // Exactly two events: one for plugging in and one for unplugging.
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1], TransientActivity::power(64, PowerState::onBattery()));
}

TEST_F(UPowerBusTest, FallingThroughTwentyTenAndFivePercentFiresEachOnce) {
    start(22);
    // The start lies above all thresholds. In whole percents the fall is 21, 20, 19, 10, 9, 5, 5,
    // 3, so each threshold is met exactly, and the values below it must not fire it again.
    for (double percent : {21.0, 20.0, 19.4, 10.2, 9.0, 5.4, 4.6, 3.0})
        fallTo(percent);
    // Changes already read settle before the end of the list is checked.
    drainAppSide();
    test::processPostedEvents();
    auto low = [](qint64 p) { return TransientActivity::power(p, PowerState::low()); };
    EXPECT_EQ(events, (std::vector{low(20), low(10), low(5)}));
}

TEST_F(UPowerBusTest, SignalsFromStrangersAreIgnored) {
    start(50);
    // The battery drops without UPower saying so; only a stranger announces it.
    upower->set(FakeUPower::displayDevice, {{QStringLiteral("Percentage"), 4.0}}, false);
    QDBusConnection stranger = bus.connect();
    // The signal has the right path and content, but its sender does not own the UPower name. An
    // app that believed it would read 4 percent and report a low battery.
    stranger.send(FakeUPower::propertiesChanged(FakeUPower::displayDevice,
                                                {{QStringLiteral("Percentage"), 4.0}}));
    // Round trips through the bus: the stranger's signal has reached the app side, which
    // has handled it, and whatever the app side asked UPower since has arrived there.
    stranger.interface()->serviceOwner(QStringLiteral("org.freedesktop.UPower"));
    appSide.interface()->serviceOwner(QStringLiteral("org.freedesktop.UPower"));
    test::processPostedEvents();
    const QStringList before = upower->calls;
    drainAppSide();
    // drainAppSide() itself makes one call, so one more than before means the app asked for
    // nothing.
    EXPECT_EQ(upower->calls.size(), before.size() + 1)
        << "the stranger's signal made the app read UPower again";
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(monitor->last()->percent, 50);
}

TEST_F(UPowerBusTest, AVanishedServiceReportsNothingUntilItReturns) {
    start(50);
    upower->vanish();
    // With the service gone there is no list at all, which the monitor must not take for a missing
    // battery.
    ASSERT_TRUE(waitUntil([&] { return !sources->descriptions(); }));
    EXPECT_EQ(monitor->last()->percent, 50) << "an unreadable battery keeps the last reading";

    upower->appear();
    ASSERT_TRUE(waitUntil([&] { return sources->descriptions().has_value(); }));
    fallTo(19);
    // The fall from 50 to 19 crosses one threshold, and the event carries the level that was read,
    // not the 20.
    EXPECT_EQ(events, std::vector{TransientActivity::power(19, PowerState::low())});
}

TEST(UPowerSourcesTest, DescribesOnlyAPresentBatteryAndLeavesNonsenseOut) {
    const QVariantMap good{
        {QStringLiteral("Type"), 2u},
        {QStringLiteral("IsPresent"), true},
        {QStringLiteral("Percentage"), 49.99},
        {QStringLiteral("State"), 1u},
        {QStringLiteral("TimeToEmpty"), qlonglong(0)},
    };
    // Changes one property of the good device at a time, so a refusal can come only from that
    // property.
    auto with = [&](const QString& key, const QVariant& value) {
        QVariantMap device = good;
        device[key] = value;
        return device;
    };
    const auto readable = UPowerSources::describe(good, true);
    ASSERT_TRUE(readable);
    // The percentage is given in hundredths, so 49.99 becomes 4999 of 10000 and keeps its
    // decimals. The zero time to empty is left out.
    EXPECT_EQ(*readable, (QVariantMap{
                             {QStringLiteral("Type"), QStringLiteral("InternalBattery")},
                             {QStringLiteral("Current Capacity"), qint64(4999)},
                             {QStringLiteral("Max Capacity"), qint64(10000)},
                             {QStringLiteral("Power Source State"), QStringLiteral("AC Power")},
                             {QStringLiteral("Is Charging"), true},
                         }));

    // Not a battery that is there: no internal battery at all.
    for (const QVariantMap& device :
         {with(QStringLiteral("Type"), 3u), with(QStringLiteral("Type"), QStringLiteral("2")),
          with(QStringLiteral("IsPresent"), false), with(QStringLiteral("IsPresent"), 1),
          QVariantMap{}})
        EXPECT_FALSE(UPowerSources::describe(device, false))
            << device.value("Type").toString().toStdString();

    // A battery whose level makes no sense cannot be read.
    test::FakePowerSources sources;
    // The type counts as well as the range: the integer 50 and the text "12" are refused, because
    // the percentage has to be a double.
    for (const QVariant& percentage : {QVariant(150.0), QVariant(-3.0), QVariant(std::nan("")),
                                       QVariant(QStringLiteral("12")), QVariant(50)}) {
        const auto description =
            UPowerSources::describe(with(QStringLiteral("Percentage"), percentage), false);
        // The battery is still described, since it is present; it is the monitor's read that fails
        // for want of a usable level.
        ASSERT_TRUE(description);
        sources.sources = QList{*description};
        EXPECT_FALSE(PowerMonitor::read(sources)) << percentage.toString().toStdString();
    }
    // A state of the wrong type counts as not charging, though the number 1 means charging above.
    EXPECT_EQ(UPowerSources::describe(with(QStringLiteral("State"), QStringLiteral("1")), false)
                  ->value(QStringLiteral("Is Charging")),
              false);
}
