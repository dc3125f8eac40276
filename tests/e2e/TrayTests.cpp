// The menu-bar icon of the built program reaching trays that start after it, as panels
// started after the autostart entries do: a status notifier watcher on the session bus,
// and an X system tray of the test's own that docks the icon into a dark and a light panel.
#include "support/AppProcess.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateBus.h"
#include "support/StatusNotifierHost.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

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

// An X system tray: a panel window of one colour that owns _NET_SYSTEM_TRAY_S0 and
// docks the icon windows that ask for it, as XEmbed trays do.
class TestTray {
public:
    // `x` names the atoms (the server's, the same for every client).
    TestTray(const QString& display, XClient& x, QRect area, QRgb colour)
        : m_area(area) {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = screen->root;
        m_panel = xcb_generate_id(m_c);
        const std::uint32_t values[] = {colour & 0xffffff, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_panel, m_root, std::int16_t(area.x()),
                          std::int16_t(area.y()), std::uint16_t(area.width()),
                          std::uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(m_c, m_panel);
        m_opcode = x.atom("_NET_SYSTEM_TRAY_OPCODE");
        const xcb_atom_t selection = x.atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(m_c, m_panel, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = m_root;
        manager.type = x.atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = m_panel;
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&manager));
        xcb_flush(m_c);
    }
    ~TestTray() { xcb_disconnect(m_c); } // the panel goes; docked icons stay (save set)

    // Docks each icon window that has asked to since; the last one docked.
    xcb_window_t poll() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == m_opcode &&
                message->data.data32[1] == 0)
                dock(message->data.data32[2]);
            free(event);
        }
        return m_icon;
    }
    // Where the docked icon is on the screen.
    QRect iconArea() const { return QRect(m_area.topLeft() + QPoint(8, 4), QSize(32, 24)); }

private:
    void dock(xcb_window_t icon) {
        m_icon = icon;
        xcb_change_save_set(m_c, XCB_SET_MODE_INSERT, icon);
        xcb_reparent_window(m_c, icon, m_panel, 8, 4);
        const std::uint32_t size[] = {32, 24};
        xcb_configure_window(m_c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(m_c, icon);
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_panel = XCB_NONE;
    xcb_window_t m_icon = XCB_NONE;
    xcb_atom_t m_opcode = XCB_NONE;
    QRect m_area;
};

} // namespace

class Tray : public testing::Test {
protected:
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

// An X tray that starts after the app docks the icon; it reads on a dark panel and, once
// that tray has quit and a light one started, on the light panel.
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
        const QRect area = tray.iconArea();
        // The icon is drawn, and a good part of it stands out from the panel.
        QImage shot;
        const bool reads = waitUntil(
            [&] {
                tray.poll(); // an icon made anew asks again
                shot = x->screenshot();
                int strong = 0;
                for (int py = area.top(); py <= area.bottom(); ++py)
                    for (int px = area.left(); px <= area.right(); ++px)
                        strong += luminanceGap(shot.pixel(px, py), panel.panel) > 0.6;
                return strong >= 60;
            },
            10000);
        const QImage crop = shot.copy(area.adjusted(-8, -4, 80, 4));
        velmora::savePng(crop.scaled(crop.size() * 4), snapshotPath(panel.name));
        EXPECT_TRUE(reads) << "the icon does not stand out from the panel";
    }
}
