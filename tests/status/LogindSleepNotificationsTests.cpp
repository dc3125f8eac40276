/*
 * Checks that sleep and wake notices are taken only from the bus connection that owns logind's
 * name. Two connections on a private system bus send the same PrepareForSleep signal, and the
 * observers write what gets through into one list. The name then changes hands, and the roles of
 * the two connections must swap with it.
 */
#include "platform/linux/LogindSleepNotifications.h"

#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

void prepareForSleep(QDBusConnection& from, bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(
        "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
    signal << start;
    from.send(signal);
    // A round trip, so the bus has routed the signal before anything sent after it.
    from.interface()->isServiceRegistered("org.freedesktop.DBus");
}

} // namespace

TEST(LogindSleepNotificationsTest, OnlyLogindItselfIsBelieved) {
    test::PrivateBus bus(test::PrivateBus::Kind::system);
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection logind = bus.connect();
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    QDBusConnection impostor = bus.connect();

    LogindSleepNotifications notifications(bus.connect());
    QStringList seen;
    notifications.observeWillSleep([&] { seen << "sleep"; });
    notifications.observeDidWake([&] { seen << "wake"; });

    // The impostor goes first in each pair, so a signal of its own let through would be in the
    // list before the genuine one.
    prepareForSleep(impostor, true);
    prepareForSleep(logind, true);
    prepareForSleep(impostor, false);
    prepareForSleep(logind, false);
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() >= 2; }));
    test::processPostedEvents();
    EXPECT_EQ(seen, (QStringList{"sleep", "wake"}));

    // A new owner of the name is believed from then on; the old one no longer.
    logind.unregisterService("org.freedesktop.login1");
    ASSERT_TRUE(impostor.registerService("org.freedesktop.login1"));
    // News of the new owner may arrive late, so both signals are sent again on each poll until a
    // wake gets through. Several wakes may pile up, so only a sleep is ruled out below.
    ASSERT_TRUE(test::waitUntil([&] {
        prepareForSleep(logind, true);
        prepareForSleep(impostor, false);
        return seen.size() >= 3;
    }));
    test::processPostedEvents();
    EXPECT_EQ(seen.mid(2).filter("sleep"), QStringList{});
}
