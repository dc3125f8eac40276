#include "notchkit/Brand.h"
#include "platform/linux/SystemTrayHost.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <QMenu>

#include <gtest/gtest.h>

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
