// The menu-bar icon of the built program reaching trays that start after it, as panels
// started after the autostart entries do: a status notifier watcher on the session bus,
// and an X system tray of the test's own that docks the icon into a dark and a light panel;
// and moving between them as the watcher's host and the X tray come and go.
#include "support/AppProcess.h"
#include "support/Compositor.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateBus.h"
#include "support/StatusNotifierHost.h"
#include "support/TestEnvironment.h"
#include "support/TestTray.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XTestKeyboard.h"
#include "support/XvfbServer.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using namespace velmora::test;

namespace {

// A call to the item's service, answered synchronously.
QDBusMessage callItem(QDBusConnection& bus, const QString& service, const QString& path,
                      const QString& interface, const QString& member,
                      const QList<QVariant>& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, member);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, 5000);
}

using MenuEntry = DbusMenuEntry;

const MenuEntry* findEntry(const MenuEntry& menu, const QString& label) {
    for (const MenuEntry& child : menu.children) {
        if (child.properties.value(QStringLiteral("label")).toString() == label) return &child;
        if (const MenuEntry* inner = findEntry(child, label)) return inner;
    }
    return nullptr;
}

// The relative luminance difference between two colours, 0 to 1.
double luminanceGap(QRgb a, QRgb b) {
    auto luminance = [](QRgb c) {
        return (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255.0;
    };
    return std::abs(luminance(a) - luminance(b));
}

} // namespace

class Tray : public testing::Test {
protected:
    // Waits until the tray's icon is drawn and reads on the panel: a good part of it stands
    // out from the panel, and the panel shows through along most of the icon window's edge,
    // around the picture (a window filled with another colour is a square, not the icon);
    // saves what it saw under `name`.
    bool iconReads(TestTray& tray, QRgb panel, const char* name) {
        QImage shot, icon;
        int strong = 0, panelShows = 0;
        const bool reads = waitUntil(
            [&] {
                tray.poll(); // an icon made anew asks again
                shot = x->screenshot();
                icon = tray.shownIcon(shot);
                strong = panelShows = 0;
                int edge = 0;
                for (int py = 0; py < icon.height(); ++py)
                    for (int px = 0; px < icon.width(); ++px) {
                        const double gap = luminanceGap(icon.pixel(px, py), panel);
                        strong += gap > 0.6;
                        if (px == 0 || py == 0 || px == icon.width() - 1 || py == icon.height() - 1) {
                            ++edge;
                            panelShows += gap < 0.05;
                        }
                    }
                return strong >= 60 && panelShows >= edge / 2;
            },
            10000);
        const QRect area = tray.iconArea();
        QImage crop = shot.copy(area.adjusted(-8, -4, 80, 4));
        if (!icon.isNull()) QPainter(&crop).drawImage(8, 4, icon);
        velmora::savePng(crop.scaled(crop.size() * 4), snapshotPath(name));
        if (!reads)
            ADD_FAILURE() << name << ": " << strong << " pixels stand out, the panel shows at "
                          << panelShows << " of the window's edge";
        return reads;
    }

    void SetUp() override {
        ASSERT_TRUE(QFile::exists(program())) << qPrintable(program());
        ASSERT_EQ(xvfb.start(), QString());
        ASSERT_TRUE(session.isRunning());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/home/.config/Velmora") &&
                    QDir().mkpath(root.path() + "/run"));
        QFile::setPermissions(root.path() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile preferences(root.path() + "/home/.config/Velmora/com.tarrow.velmora.json");
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"format": "com.tarrow.velmora.preferences", "values": )"
                          R"({"completedSetup": {"bool": true}}})");
        preferences.close();
        x.emplace(xvfb.display());
        ASSERT_EQ(wm.start(xvfb.display(), *x), QString());
    }

    XvfbServer xvfb;
    PrivateBus session{PrivateBus::Kind::session};
    QTemporaryDir root;
    std::optional<XClient> x;
    WindowManager wm;
};

// A watcher that starts after the app's icon was made (and docked in an X tray: Qt has
// settled on the X tray by then) gets the item, with its picture and a menu that works,
// and the X tray's icon goes: one icon, not two.
TEST_F(Tray, AStatusNotifierWatcherStartedLaterGetsTheItem) {
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    TestTray tray(xvfb.display(), *x, QRect(20, 300, 120, 32), qRgb(0, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return tray.poll() != XCB_NONE; }, 10000))
        << "the icon never asked to dock";
    const xcb_window_t docked = tray.poll();

    QDBusConnection bus = session.connect();
    FakeStatusNotifierWatcher watcher(bus);
    ASSERT_TRUE(waitUntil([&] { return !watcher.items.isEmpty(); }, 10000))
        << "the item never registered";
    const QString service = watcher.items.first();
    EXPECT_TRUE(waitUntil([&] { return !x->isViewable(docked); }, 5000))
        << "the X tray keeps its icon as well";

    // The picture: light and dark pixels both, so it reads on any panel.
    const QDBusMessage pixmaps =
        callItem(bus, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                 {"org.kde.StatusNotifierItem", "IconPixmap"});
    ASSERT_EQ(pixmaps.type(), QDBusMessage::ReplyMessage) << qPrintable(pixmaps.errorMessage());
    const QDBusArgument list =
        pixmaps.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    int count = 0;
    for (const IconPicture& picture : IconPicture::readAll(list)) {
        EXPECT_GE(picture.width, 16);
        EXPECT_EQ(picture.pixels.size(), picture.width * picture.height * 4);
        const QByteArray& pixels = picture.pixels;
        int light = 0, dark = 0;
        for (qsizetype i = 0; i + 3 < pixels.size(); i += 4) { // A, R, G, B
            if (quint8(pixels[i]) < 200) continue;
            const int red = quint8(pixels[i + 1]);
            light += red > 200;
            dark += red < 60;
        }
        EXPECT_GT(light, 0);
        EXPECT_GT(dark, 0);
        ++count;
    }
    EXPECT_GE(count, 1);

    // The menu: the app's lines; a click on "Theater Mode" turns it on.
    auto layout = [&] {
        const QDBusMessage reply = callItem(bus, service, "/MenuBar", "com.canonical.dbusmenu",
                                            "GetLayout", {0, -1, QStringList()});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        return MenuEntry::read(reply.arguments().value(1).value<QDBusArgument>());
    };
    const MenuEntry menu = layout();
    for (const char* label : {"Toggle Notch", "Theater Mode", "Timer", "5 min", "Quit Velmora"})
        EXPECT_NE(findEntry(menu, label), nullptr) << label;
    const MenuEntry* theater = findEntry(menu, "Theater Mode");
    ASSERT_NE(theater, nullptr);
    EXPECT_EQ(theater->properties.value("toggle-state").toInt(), 0);
    callItem(bus, service, "/MenuBar", "com.canonical.dbusmenu", "Event",
             {theater->id, "clicked", QVariant::fromValue(QDBusVariant(0)), 0u});
    EXPECT_TRUE(waitUntil([&] {
        const MenuEntry now = layout();
        const MenuEntry* entry = findEntry(now, "Theater Mode");
        return entry && entry->properties.value("toggle-state").toInt() == 1;
    }));
}

// An X tray that starts after the app docks the icon once; it reads on a dark panel and,
// once that tray has quit and a light one started, on the light panel.
TEST_F(Tray, AnXSystemTrayStartedLaterDocksTheIconOnDarkAndLightPanels) {
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();

    const struct {
        const char* name;
        QRgb panel;
    } panels[] = {{"tray-dark-panel", qRgb(0, 0, 0)}, {"tray-light-panel", qRgb(255, 255, 255)}};
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel.name);
        TestTray tray(xvfb.display(), *x, QRect(20, 300, 120, 32), panel.panel);
        ASSERT_TRUE(waitUntil([&] { return tray.poll() != XCB_NONE; }, 10000))
            << "the icon never asked to dock";
        EXPECT_TRUE(iconReads(tray, panel.panel, panel.name))
            << "the icon does not stand out from the panel";
        EXPECT_EQ(tray.requests.size(), 1u) << "the icon asked to dock more than once";
    }
}

// A tray running before the app docks its icon window once: the window is not made,
// destroyed and made again, which a panel shows as a flicker.
TEST_F(Tray, AnXSystemTrayRunningBeforeTheAppDocksOneIconWindowOnce) {
    TestTray tray(xvfb.display(), *x, QRect(20, 300, 120, 32), qRgb(0, 0, 0));
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    ASSERT_TRUE(iconReads(tray, qRgb(0, 0, 0), "tray-before-the-app"));
    ASSERT_FALSE(tray.requests.empty());
    EXPECT_EQ(tray.requests.size(), 1u) << "the icon asked to dock more than once";
    for (const xcb_window_t window : tray.requests)
        EXPECT_EQ(std::count(tray.destroyed.begin(), tray.destroyed.end(), window), 0)
            << "an icon window was destroyed after it asked to dock";
}

// A tray that replaces the running one at once (a panel restarting) gets the same icon
// window, docked once, and shows it.
TEST_F(Tray, ATrayReplacedByAnotherGetsTheSameIconWindowDockedOnce) {
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    std::optional<TestTray> first;
    first.emplace(xvfb.display(), *x, QRect(20, 300, 120, 32), qRgb(0, 0, 0));
    ASSERT_TRUE(iconReads(*first, qRgb(0, 0, 0), "tray-first"));
    const xcb_window_t icon = first->requests.front();

    TestTray second(xvfb.display(), *x, QRect(20, 400, 120, 32), qRgb(255, 255, 255));
    first.reset();
    ASSERT_TRUE(iconReads(second, qRgb(255, 255, 255), "tray-second"));
    EXPECT_EQ(second.requests, std::vector<xcb_window_t>{icon})
        << "the icon window was made anew, or asked to dock more than once";
    EXPECT_EQ(std::count(second.destroyed.begin(), second.destroyed.end(), icon), 0);
}

namespace {

// The app's items on the bus now.
QStringList itemsOnBus(QDBusConnection& bus) {
    return bus.interface()->registeredServiceNames().value().filter(
        QRegularExpression(QStringLiteral("^org\\.kde\\.StatusNotifierItem-")));
}

} // namespace

// The icon goes to a status notifier watcher only while the watcher says a host shows its
// items, and otherwise docks in the X tray; it moves as hosts, watchers and X trays come
// and go, in any order, and is nowhere while neither shows it.
TEST_F(Tray, TheIconFollowsTheWatchersHostAndTheXTrayAsTheyComeAndGo) {
    QDBusConnection bus = session.connect();
    std::optional<TestTray> tray;
    std::optional<FakeStatusNotifierWatcher> watcher;
    const auto startTray = [&] {
        tray.emplace(xvfb.display(), *x, QRect(20, 300, 120, 32), qRgb(0, 0, 0));
    };
    startTray();
    watcher.emplace(bus, 0); // left on the bus by a program outside a panel
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();

    enum class Shown { onBus, inXTray, nowhere };
    // The icon window the X tray docked last is on show.
    const auto docked = [&] {
        return tray && tray->poll() != XCB_NONE && x->isViewable(tray->poll());
    };
    const auto checkShown = [&](Shown shown, const QString& name) {
        switch (shown) {
        case Shown::onBus:
            return waitUntil(
                [&] {
                    const QStringList items = itemsOnBus(bus);
                    return items.size() == 1 && watcher && watcher->items.contains(items[0]) &&
                           !docked();
                },
                10000);
        case Shown::inXTray:
            return waitUntil([&] { return itemsOnBus(bus).isEmpty(); }, 10000) &&
                   iconReads(*tray, qRgb(0, 0, 0), qPrintable(name)) && docked();
        case Shown::nowhere:
            return waitUntil([&] { return itemsOnBus(bus).isEmpty() && !docked(); }, 10000);
        }
        return false;
    };
    const struct {
        const char* step;
        std::function<void()> act;
        Shown shown;
    } steps[] = {
        {"started beside a watcher without a host", [] {}, Shown::inXTray},
        {"a host registers", [&] { watcher->setHosts(1); }, Shown::onBus},
        {"the host goes", [&] { watcher->setHosts(0); }, Shown::inXTray},
        {"a host registers again", [&] { watcher->setHosts(1); }, Shown::onBus},
        {"the watcher quits", [&] { watcher.reset(); }, Shown::inXTray},
        {"a watcher without a host starts", [&] { watcher.emplace(bus, 0); }, Shown::inXTray},
        {"a watcher with a host replaces it", [&] {
             watcher.reset();
             watcher.emplace(bus, 1);
         }, Shown::onBus},
        {"the X tray quits", [&] { tray.reset(); }, Shown::onBus},
        {"the watcher quits", [&] { watcher.reset(); }, Shown::nowhere},
        {"an X tray starts", startTray, Shown::inXTray},
        {"a watcher with a host starts", [&] { watcher.emplace(bus, 1); }, Shown::onBus},
        {"the X tray quits again", [&] { tray.reset(); }, Shown::onBus},
        {"the host goes", [&] { watcher->setHosts(0); }, Shown::nowhere},
        {"an X tray starts again", startTray, Shown::inXTray},
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        EXPECT_TRUE(checkShown(step.shown, QStringLiteral("tray-step-%1").arg(++n)));
    }
}

// With a watcher that has a host and an X tray both running when the app starts, the icon
// goes to the watcher at once: the X tray is never asked to dock it, as a panel would show
// for a moment.
TEST_F(Tray, AWatcherWithAHostAtStartGetsTheIconWithoutTheXTray) {
    QDBusConnection bus = session.connect();
    TestTray tray(xvfb.display(), *x, QRect(20, 300, 120, 32), qRgb(0, 0, 0));
    FakeStatusNotifierWatcher watcher(bus, 1);
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    ASSERT_TRUE(waitUntil([&] { return !watcher.items.isEmpty(); }, 10000));
    // A dock request the app sent before its item would have come by now.
    EXPECT_FALSE(waitUntil([&] { return tray.poll(), !tray.requests.empty(); }, 1000))
        << "the icon went to the X tray first";
}

namespace {

// Whether the block of the screenshot around `centre` is all black: the open notch's
// surface (the test paints the bare screen white).
bool isAllBlackAround(const QImage& image, QPoint centre, int half = 10) {
    if (image.isNull()) return false;
    for (int y = centre.y() - half; y <= centre.y() + half; ++y)
        for (int x = centre.x() - half; x <= centre.x() + half; ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0) return false;
    return true;
}

} // namespace

class TrayIconClick : public Tray, public testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(, TrayIconClick, testing::Bool(), [](const auto& info) {
    return info.param ? "WithACompositor" : "WithoutACompositor";
});

// A click of either button on the app's icon in a status notifier host's panel opens the
// app's menu, which the host asks for only after the click (Activate after a left click's
// release, ContextMenu after a right click's), and leaves the open notch open, however long
// the button was held. A click
// beside the icon in that panel, or on the bare desktop, still closes it.
TEST_P(TrayIconClick, AClickOnTheIconInAStatusNotifierPanelKeepsTheNotchOpen) {
    Compositor compositor;
    if (GetParam()) {
        ASSERT_EQ(compositor.start(xvfb.display(), *x), QString());
    }
    x->whitenRoot();
    QDBusConnection bus = session.connect();
    FakeStatusNotifierWatcher watcher(bus);
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    ASSERT_TRUE(waitUntil([&] { return !watcher.items.isEmpty(); }, 10000))
        << "the item never registered";
    const QString service = watcher.items.first();

    // The host reads the item and its menu, and draws the icon at the panel's right end.
    const QRect panelArea(0, 760, 1280, 40);
    StatusNotifierPanel panel(xvfb.display(), panelArea);
    const QPoint icon(1250, 780), besideIcon(600, 780), desktop(640, 500);
    const QDBusMessage read =
        callItem(bus, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                 {"org.kde.StatusNotifierItem"});
    ASSERT_EQ(read.type(), QDBusMessage::ReplyMessage) << qPrintable(read.errorMessage());
    const QDBusMessage layout = callItem(bus, service, "/MenuBar", "com.canonical.dbusmenu",
                                         "GetLayout", {0, -1, QStringList()});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << qPrintable(layout.errorMessage());
    const MenuEntry menu = MenuEntry::read(layout.arguments().value(1).value<QDBusArgument>());
    const MenuEntry* toggle = findEntry(menu, "Toggle Notch");
    ASSERT_NE(toggle, nullptr);

    const QPoint inside(1280 / 2 - 120, 120);
    const auto isOpen = [&] { return isAllBlackAround(x->screenshot(), inside); };
    // Opened from the menu with the pointer away from the notch, it stays open until a
    // click elsewhere.
    const auto openNotch = [&] {
        x->moveTo(desktop.x(), desktop.y());
        callItem(bus, service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                 {toggle->id, "clicked", QVariant::fromValue(QDBusVariant(0)), 0u});
        return waitUntil(isOpen, 10000);
    };
    // The app's menu on the screen: a popup of the app's (no window manager's frame).
    const auto menuShown = [&] {
        for (xcb_window_t w : x->topLevelWindows())
            if (x->isViewable(w) && x->isOverrideRedirect(w) &&
                x->property(w, "_NET_WM_PID", XCB_ATOM_CARDINAL) ==
                    std::vector<std::uint32_t>{std::uint32_t(app.processId())})
                return true;
        return false;
    };
    XTestKeyboard keys(xvfb.display());
    ASSERT_TRUE(keys.isConnected());
    const struct {
        const char* name;
        QPoint at;
        int button;
        int heldMs;           // 0: the press and the release in the same breath
        const char* hostAsks; // once the host has the release; none: not on the icon
        bool staysOpen;
    } cases[] = {
        {"a quick left click on the icon", icon, 1, 12, "Activate", true},
        {"a left click on arrival at the icon", icon, 1, 0, "Activate", true},
        {"a left click held on the icon", icon, 1, 150, "Activate", true},
        {"a right click on the icon", icon, 3, 80, "ContextMenu", true},
        {"a right click held on the icon", icon, 3, 700, "ContextMenu", true},
        {"a left click beside the icon", besideIcon, 1, 80, nullptr, false},
        {"a right click beside the icon", besideIcon, 3, 80, nullptr, false},
        {"a left click on the bare desktop", desktop, 1, 80, nullptr, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(openNotch());
        panel.released(c.button); // nothing left over
        if (c.heldMs == 0) {
            x->clickOnArrival(c.at.x(), c.at.y(), c.button);
        } else {
            // The pointer rests on the spot first, as a person's does before a click.
            x->moveTo(c.at.x(), c.at.y());
            QThread::msleep(1500);
            x->pressButton(c.button);
            QThread::msleep(c.heldMs);
            x->releaseButton(c.button);
        }
        if (c.hostAsks) {
            ASSERT_TRUE(waitUntil([&] { return panel.released(c.button); }, 5000));
            QDBusMessage ask = QDBusMessage::createMethodCall(
                service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", c.hostAsks);
            ask << c.at.x() << panelArea.top();
            bus.asyncCall(ask);
            EXPECT_TRUE(waitUntil(menuShown, 5000)) << "the app's menu";
        }
        // Open well past the half second a click in the panel waits for the menu, or closed.
        if (c.staysOpen) {
            EXPECT_FALSE(waitUntil([&] { return !isOpen(); }, 1500)) << "the notch closed";
        } else {
            EXPECT_TRUE(waitUntil([&] { return !isOpen(); }, 5000)) << "the notch stayed open";
        }
        velmora::savePng(x->screenshot(),
                         snapshotPath(QStringLiteral("tray-icon-click-%1").arg(++n)));
        if (menuShown()) {
            keys.type(0xff1b); // Escape closes the menu
            EXPECT_TRUE(waitUntil([&] { return !menuShown(); }, 5000));
        }
        if (c.staysOpen) {
            EXPECT_TRUE(isOpen()) << "the menu closed by its key leaves the notch open";
            // Closed by a click on the bare desktop, as before.
            x->moveTo(desktop.x(), desktop.y());
            x->click();
            EXPECT_TRUE(waitUntil([&] { return !isOpen(); }, 5000));
        }
    }
}
