#include "notchkit/Brand.h"
#include "platform/linux/SystemTrayHost.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <QDBusConnectionInterface>
#include <QMenu>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace velmora;
using namespace velmora::test;

// A tray that starts after the app, and goes again: the host follows the owner of the
// X11 system tray selection as it changes.
TEST(SystemTrayHost, FollowsTheSystemTrayAsItComesAndGoes) {
    XvfbServer xvfb;
    const QString error = xvfb.start();
    if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", xvfb.display().toLocal8Bit());
    SystemTrayHost host(QDBusConnection(QStringLiteral("no bus")));
    qputenv("DISPLAY", display);
    EXPECT_FALSE(host.isAvailable.peek()) << "no tray yet";

    XClient tray(xvfb.display());
    const xcb_window_t owner = tray.openWindowBelow();
    tray.setSelectionOwner("_NET_SYSTEM_TRAY_S0", owner);
    EXPECT_TRUE(waitUntil([&] { return host.isAvailable.peek(); }, 5000));
    tray.destroyWindow(owner); // the tray host quits
    EXPECT_TRUE(waitUntil([&] { return !host.isAvailable.peek(); }, 5000));
}

// A status notifier watcher on the bus: the host says so, and an item shown on the bus
// registers with the watcher, again with one that restarts, and leaves with its name.
TEST(SystemTrayHost, ShowsTheItemToEveryWatcherThatStarts) {
    PrivateBus session;
    ASSERT_TRUE(session.isRunning());
    QDBusConnection bus = session.connect();
    SystemTrayHost host(bus);
    EXPECT_FALSE(host.hostsOnBus.peek());

    QMenu menu;
    menu.addAction(QStringLiteral("Quit Velmora"));
    std::optional<FakeStatusNotifierWatcher> watcher(session.connect());
    ASSERT_TRUE(waitUntil([&] { return host.hostsOnBus.peek(); }, 5000));
    EXPECT_TRUE(host.isAvailable.peek());
    std::unique_ptr<QObject> item = host.showOnBus(Brand::menuBarIcon(), "Velmora", menu);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(waitUntil([&] { return watcher->items.size() == 1; }, 5000));
    const QString name = watcher->items.first();
    EXPECT_TRUE(name.startsWith("org.kde.StatusNotifierItem-")) << qPrintable(name);

    watcher.reset(); // the panel restarts: its new watcher knows no items
    ASSERT_TRUE(waitUntil([&] { return !host.hostsOnBus.peek(); }, 5000));
    watcher.emplace(session.connect());
    EXPECT_TRUE(waitUntil([&] { return watcher->items == QStringList{name}; }, 5000));

    item.reset();
    EXPECT_TRUE(
        waitUntil([&] { return !bus.interface()->isServiceRegistered(name).value(); }, 5000));
}

// A watcher counts only while it says a host shows its items: one that a program left on
// the bus without a host is no tray. The host follows the watcher's signals and asks each
// watcher that starts.
TEST(SystemTrayHost, CountsAWatcherOnlyWhileItHasAHost) {
    PrivateBus session;
    ASSERT_TRUE(session.isRunning());
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY"); // the bus alone: no X tray comes into it
    SystemTrayHost host(session.connect());
    if (!display.isEmpty()) qputenv("DISPLAY", display);

    std::optional<FakeStatusNotifierWatcher> watcher;
    // The host comes to `shown` and stays there: a late answer of the watcher's must not
    // turn it.
    auto settlesOn = [&](bool shown) {
        auto is = [&](bool value) {
            return host.hostsOnBus.peek() == value && host.isAvailable.peek() == value;
        };
        return waitUntil([&] { return is(shown); }, 5000) &&
               !waitUntil([&] { return !is(shown); }, 1000);
    };
    const struct {
        const char* step;
        std::function<void()> act;
        bool shown;
    } steps[] = {
        {"a watcher without a host starts", [&] { watcher.emplace(session.connect(), 0); }, false},
        {"a host registers", [&] { watcher->setHosts(1); }, true},
        {"a second host registers and one goes", [&] {
             watcher->setHosts(2);
             watcher->setHosts(1);
         }, true},
        {"the last host goes", [&] { watcher->setHosts(0); }, false},
        {"a host registers again", [&] { watcher->setHosts(1); }, true},
        {"the watcher quits with its host", [&] { watcher.reset(); }, false},
        {"a watcher starts with a host", [&] { watcher.emplace(session.connect(), 1); }, true},
        {"it is replaced by one without", [&] {
             watcher.reset();
             watcher.emplace(session.connect(), 0);
         }, false},
        {"that one gets a host", [&] { watcher->setHosts(1); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        EXPECT_TRUE(settlesOn(step.shown));
    }
}
