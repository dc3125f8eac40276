/*
 * Checks that logind's Lock and Unlock and the screensaver's ActiveChanged arrive as reports of
 * whether the session is active. The signals are real D-Bus messages on two private buses, sent by
 * connections that own the service names and by one that does not. Each is awaited before the next
 * is sent, so the collected reports can be compared in order.
 */
#include "platform/linux/DBusSessionActivity.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

TEST(DBusSessionActivity, LocksAndTheScreensaverFromTheServiceOwnersOnly) {
    PrivateBus systemBus{PrivateBus::Kind::system};
    PrivateBus sessionBus{PrivateBus::Kind::session};
    if (!systemBus.isRunning() || !sessionBus.isRunning()) GTEST_SKIP() << "no dbus-daemon";
    const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");
    QDBusConnection logind = systemBus.connect();
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    // On the same bus as logind but without its name, so the sender is all that differs.
    QDBusConnection impostor = systemBus.connect();
    QDBusConnection screensaver = sessionBus.connect();
    ASSERT_TRUE(screensaver.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    // Made after both names have owners, so their signals can be told from the impostor's from the
    // start.
    DBusSessionActivity session(systemBus.connect(), sessionBus.connect(), sessionPath);
    std::vector<bool> reports;
    session.onChange = [&](bool isActive) { reports.push_back(isActive); };
    auto sessionSignal = [&](QDBusConnection bus, const char* name) {
        bus.send(QDBusMessage::createSignal(
            sessionPath, QStringLiteral("org.freedesktop.login1.Session"), QLatin1String(name)));
    };
    auto screenSaverActive = [&](bool active) {
        QDBusMessage message = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"));
        screensaver.send(message << active);
    };

    sessionSignal(impostor, "Lock"); // not logind: ignored
    sessionSignal(logind, "Lock");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 1; }));
    // The two buses keep no order between them: one signal at a time.
    sessionSignal(logind, "Unlock");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    screenSaverActive(true);
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 3; }));
    screenSaverActive(false);
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 4; }));
    // A report says whether the session is active, the reverse of locked: Lock and a starting
    // screensaver give false, Unlock and its end give true.
    EXPECT_EQ(reports, (std::vector<bool>{false, true, false, true}));
}
