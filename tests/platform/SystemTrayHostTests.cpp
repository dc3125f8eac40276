#include "notchkit/Brand.h"
#include "platform/linux/SystemTrayHost.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/ManualScheduler.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <QDBusConnectionInterface>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// A watcher's flood, read as it comes: in each round the watcher answers what it holds,
// `act` sends its signals, and the app reads them. Returns the most questions held at
// once.
int flood(FakeStatusNotifierWatcher& watcher, int rounds, const std::function<void()>& act) {
    int mostHeld = 0;
    for (int round = 0; round < rounds; ++round) {
        mostHeld = std::max(mostHeld, int(watcher.held.size()));
        if (!watcher.holdsAnswers) watcher.answerHeld();
        act();
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return std::max(mostHeld, int(watcher.held.size()));
}

// Everything sent on the two connections so far has reached the other end and been read.
// The bus reads its connections in no fixed order, so a round trip on one end says nothing
// of what the other end sent: the watcher's signals are through once the watcher and then
// the app have made one, the app's questions once the app and then the watcher have.
void drain(QDBusConnection& watcherBus, QDBusConnection& appBus) {
    for (QDBusConnection* bus : {&watcherBus, &appBus, &watcherBus})
        bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    test::processPostedEvents();
}

} // namespace

// A watcher that flips its hosts as fast as it can: each signal only marks that the
// watcher must be asked again, one question is on its way at a time, an answer given
// before a later signal is not taken, and the host follows the answer given once the
// flood is over. Items are not made and dropped with the flood.
TEST(StatusNotifierHosts, AFloodOfHostSignalsAsksOneQuestionAtATimeAndFollowsTheLastAnswer) {
    PrivateBus session;
    ASSERT_TRUE(session.isRunning());
    QDBusConnection watcherBus = session.connect();
    QDBusConnection appBus = session.connect();
    FakeStatusNotifierWatcher watcher(watcherBus, 0);
    ManualScheduler scheduler;
    int turns = 0;
    StatusNotifierHosts hosts(appBus, [&] { ++turns; }, scheduler);
    // The first question, asked with a short wait, cannot be answered by the watcher on
    // this same thread; the second is.
    ASSERT_TRUE(waitUntil([&] { return watcher.gets == 2; }, 5000));
    drain(watcherBus, appBus);
    EXPECT_FALSE(hosts.hasHost());

    watcher.holdsAnswers = true;
    const int rounds = 100, perRound = 20;
    bool hasHost = false;
    const int mostHeld = flood(watcher, rounds, [&] {
        watcher.answerHeld(); // answered at once, with what holds at that moment
        for (int i = 0; i < perRound; ++i)
            watcher.setHosts((hasHost = !hasHost) ? 1 : 0);
    });
    EXPECT_LE(mostHeld, 1) << "one question at a time";
    EXPECT_LE(watcher.gets, rounds + 2) << "not one question a signal";
    EXPECT_LE(turns, 2) << "the host does not follow the flood";

    watcher.setHosts(1); // the flood ends with a host
    watcher.holdsAnswers = false;
    flood(watcher, 1, [] {});
    ASSERT_TRUE(waitUntil([&] { return hosts.hasHost(); }, 5000));
    const int settled = watcher.gets;
    EXPECT_FALSE(waitUntil([&] { return !hosts.hasHost() || watcher.gets != settled; }, 300));
}

// A watcher that never answers and says in a loop that hosts went: one question is on its
// way; past its limit it counts as no host (the tray is not held on the last answer), and
// the next question follows. Once the watcher answers again, the host follows it.
TEST(StatusNotifierHosts, AWatcherThatNeverAnswersCostsOneQuestionPerLimit) {
    PrivateBus session;
    ASSERT_TRUE(session.isRunning());
    QDBusConnection watcherBus = session.connect();
    QDBusConnection appBus = session.connect();
    FakeStatusNotifierWatcher watcher(watcherBus, 1);
    ManualScheduler scheduler;
    StatusNotifierHosts hosts(appBus, {}, scheduler);
    ASSERT_TRUE(waitUntil([&] { return hosts.hasHost(); }, 5000));
    drain(watcherBus, appBus);
    const int before = watcher.gets;
    const auto drain = [&] { ::drain(watcherBus, appBus); };

    watcher.holdsAnswers = true;
    const int mostHeld = flood(watcher, 100, [&] {
        for (int i = 0; i < 20; ++i)
            watcher.signal(false);
    });
    drain();
    // On a loaded machine the question may reach the watcher only once the flood is read.
    EXPECT_LE(mostHeld, 1);
    EXPECT_EQ(watcher.held.size(), 1);
    EXPECT_EQ(watcher.gets, before + 1);
    EXPECT_TRUE(hosts.hasHost()) << "until the limit, the last answer holds";

    scheduler.advance(StatusNotifierHosts::answerLimit);
    EXPECT_FALSE(hosts.hasHost()) << "an unanswered question: no host";
    drain();
    EXPECT_EQ(watcher.gets, before + 2) << "asked again, as signals came";
    scheduler.advance(StatusNotifierHosts::answerLimit);
    drain();
    EXPECT_EQ(watcher.gets, before + 2) << "no signal since: not asked again";
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "nothing left waiting";

    watcher.holdsAnswers = false;
    watcher.answerHeld(); // too late: nobody waits for these
    watcher.signal(true);
    EXPECT_TRUE(waitUntil([&] { return hosts.hasHost(); }, 5000));
    EXPECT_EQ(watcher.gets, before + 3);
}
