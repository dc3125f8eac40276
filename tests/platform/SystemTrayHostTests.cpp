#include "platform/linux/SystemTrayHost.h"
#include "support/TestEnvironment.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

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
