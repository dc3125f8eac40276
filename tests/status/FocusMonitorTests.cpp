#include "agents/LogCapture.h"
#include "status/FocusMonitor.h"
#include "support/ManualScheduler.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using test::waitUntil;

namespace {

// A stand-in for the gsettings tool. "list-keys" lists the notification keys unless the
// folder holds "no-schema"; "monitor" notes its launch in "launches", prints "lines",
// and then ends when the folder holds "exit" (once it also holds "go", while it holds
// "hold"), or runs until it is ended.
const char* fakeGsettings = R"(#!/bin/sh
dir=$(dirname "$0")
case "$1" in
list-keys)
    [ -e "$dir/no-schema" ] && exit 1
    printf 'application-children\nshow-banners\nshow-in-lock-screen\n'
    exit 0 ;;
monitor)
    echo "$*" >> "$dir/launches"
    [ -e "$dir/lines" ] && cat "$dir/lines"
    if [ -e "$dir/exit" ]; then
        while [ -e "$dir/hold" ] && [ ! -e "$dir/go" ]; do sleep 0.05; done
        exit 0
    fi
    exec sleep 600 ;;
esac
exit 2
)";

class FocusMonitorTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath(QStringLiteral("gsettings")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(fakeGsettings);
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        script.close();
        monitor =
            std::make_unique<FocusMonitor>(scheduler, FocusMonitor::Program{script.fileName()});
        monitor->onChange = [this](const QString& mode, bool isOn) {
            changes.push_back({mode, isOn});
        };
    }
    void TearDown() override { monitor.reset(); }

    void touch(const QString& name, const QByteArray& content = {}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QStringList launches() {
        QFile file(folder.filePath(QStringLiteral("launches")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The stream has ended and a relaunch waits.
    bool waitForEnd() {
        return waitUntil([&] { return !monitor->isFollowing() && launches().size() > 0; });
    }

    QTemporaryDir folder;
    test::ManualScheduler scheduler;
    std::unique_ptr<FocusMonitor> monitor;
    std::vector<std::pair<QString, bool>> changes;
    const QString dnd = FocusMonitor::doNotDisturbMode;
};

} // namespace

TEST_F(FocusMonitorTest, ReportsDoNotDisturbTurningOnAndOffOnce) {
    touch(QStringLiteral("lines"), "Monitoring show-banners\n"
                                   "show-banners: false\n"
                                   "show-banners: false\n"
                                   "show-banners: maybe\n"
                                   "other-key: true\n"
                                   "show-banners:true\n"
                                   "show-banners: true\n"
                                   "  show-banners: false  \n"
                                   "show-banners: true"); // no line feed yet: not a line
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 3; }));
    EXPECT_EQ(changes,
              (std::vector<std::pair<QString, bool>>{{dnd, true}, {dnd, false}, {dnd, true}}));
    EXPECT_EQ(launches(), QStringList{"monitor org.gnome.desktop.notifications show-banners"});
    EXPECT_TRUE(monitor->isFollowing());

    monitor->setEnabled(false);
    EXPECT_FALSE(monitor->isFollowing());
}

TEST_F(FocusMonitorTest, TurningOffBeforeAnyModeTurnedOnReportsAnEmptyMode) {
    touch(QStringLiteral("lines"), "show-banners: true\n");
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (std::vector<std::pair<QString, bool>>{{QString(), false}}));
}

TEST_F(FocusMonitorTest, RelaunchesAfterFiveTenAndFifteenSecondsThenGivesUp) {
    test::LogCapture log;
    touch(QStringLiteral("exit"));
    monitor->setEnabled(true);
    for (int end = 1; end <= 3; ++end) {
        ASSERT_TRUE(waitForEnd()) << end;
        ASSERT_EQ(launches().size(), end);
        scheduler.advance(end * 5.0 - 0.1);
        EXPECT_EQ(launches().size(), end) << "too early after end " << end;
        scheduler.advance(0.1);
        ASSERT_TRUE(waitUntil([&] { return launches().size() == end + 1; })) << end;
    }
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_TRUE(log.contains("Stopped following Focus changes after repeated failures"));
    scheduler.advance(60);
    EXPECT_EQ(launches().size(), 4);

    // Enabling again starts afresh; disabling while a relaunch waits cancels it.
    monitor->setEnabled(false);
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return launches().size() == 5; }));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "a fresh count relaunches after 5 s";
    monitor->setEnabled(false);
    scheduler.advance(5);
    test::processPostedEvents();
    EXPECT_EQ(launches().size(), 5);
}

TEST_F(FocusMonitorTest, AChangeStartsTheCountOfEndsAfresh) {
    touch(QStringLiteral("exit"));
    monitor->setEnabled(true);
    for (int end = 1; end <= 2; ++end) {
        ASSERT_TRUE(waitForEnd());
        scheduler.advance(end * 5.0);
        ASSERT_TRUE(waitUntil([&] { return launches().size() == end + 1; }));
    }
    ASSERT_TRUE(waitForEnd());
    // The fourth stream reports a change before it ends, so its end counts as the first.
    touch(QStringLiteral("lines"), "show-banners: false\n");
    touch(QStringLiteral("hold"));
    scheduler.advance(15);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    touch(QStringLiteral("go"));
    ASSERT_TRUE(waitUntil([&] { return !monitor->isFollowing(); }));
    scheduler.advance(5);
    EXPECT_TRUE(waitUntil([&] { return launches().size() == 5; }));
}

TEST_F(FocusMonitorTest, WithoutTheSettingTheMonitorStaysIdleAndSaysSoOnce) {
    test::LogCapture log;
    touch(QStringLiteral("no-schema"));
    monitor->setEnabled(true);
    const char* why = "the desktop has no org.gnome.desktop.notifications show-banners setting";
    ASSERT_TRUE(waitUntil([&] { return log.contains(why); }));
    monitor->setEnabled(false);
    monitor->setEnabled(true);
    test::processPostedEvents();
    EXPECT_EQ(log.lines.filter(why).size(), 1);
    EXPECT_TRUE(launches().isEmpty());
    EXPECT_FALSE(monitor->isFollowing());
}

TEST_F(FocusMonitorTest, AMissingToolIsLoggedAndNothingRuns) {
    test::LogCapture log;
    FocusMonitor missing(scheduler, FocusMonitor::Program{folder.filePath(QStringLiteral("none"))});
    missing.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return log.contains("Could not follow Focus changes"); }));
    EXPECT_FALSE(missing.isFollowing());
}

namespace {

// A notification server on a test bus whose Inhibited property a test sets, announced
// with PropertiesChanged or not; without a value it has no such property and answers a
// read as GNOME Shell's server does.
class FakeNotificationServer final : public QDBusVirtualObject {
public:
    static inline const QString name = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

    FakeNotificationServer(QDBusConnection bus, std::optional<bool> inhibited)
        : inhibited(inhibited)
        , m_bus(std::move(bus)) {
        m_bus.registerVirtualObject(path, this);
        appear();
    }
    ~FakeNotificationServer() override {
        m_bus.unregisterObject(path);
        vanish();
    }
    void vanish() { m_bus.unregisterService(name); }
    void appear() { m_bus.registerService(name); }

    void set(bool value, bool announce = true) {
        inhibited = value;
        if (announce) m_bus.send(changed({{QStringLiteral("Inhibited"), value}}));
    }
    void send(const QDBusMessage& message) { m_bus.send(message); }

    // PropertiesChanged of the server's object, as anyone could send it.
    static QDBusMessage changed(const QVariantMap& values, const QStringList& invalidated = {}) {
        QDBusMessage signal = QDBusMessage::createSignal(path, properties, "PropertiesChanged");
        signal << name << values << invalidated;
        return signal;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList arguments = message.arguments();
        ++reads;
        if (message.interface() == properties && message.member() == u"Get" && inhibited &&
            arguments.value(0).toString() == name &&
            arguments.value(1).toString() == u"Inhibited") {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(*inhibited))));
        } else {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), "No such property"));
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::optional<bool> inhibited;
    int reads = 0;

private:
    QDBusConnection m_bus;
};

// GNOME's setting is missing, so the monitor follows the notification server.
class FocusMonitorServerTest : public FocusMonitorTest {
protected:
    void SetUp() override {
        FocusMonitorTest::SetUp();
        ASSERT_TRUE(bus.isRunning());
        touch(QStringLiteral("no-schema"));
        FocusMonitor::Program program{folder.filePath(QStringLiteral("gsettings"))};
        program.sessionBus = appSide;
        monitor = std::make_unique<FocusMonitor>(scheduler, program);
        monitor->onChange = [this](const QString& mode, bool isOn) {
            changes.push_back({mode, isOn});
        };
    }
    void TearDown() override {
        FocusMonitorTest::TearDown();
        server.reset();
    }
    void start(std::optional<bool> inhibited) {
        server = std::make_unique<FakeNotificationServer>(serviceSide, inhibited);
        monitor->setEnabled(true);
    }
    // What was sent to the app side before now has been handled there.
    void settle(QDBusConnection& sender) {
        sender.interface()->serviceOwner(FakeNotificationServer::name);
        appSide.interface()->serviceOwner(FakeNotificationServer::name);
        test::processPostedEvents();
    }

    test::PrivateSessionBus bus;
    QDBusConnection serviceSide = bus.connect();
    QDBusConnection appSide = bus.connect();
    std::unique_ptr<FakeNotificationServer> server;
};

using Changes = std::vector<std::pair<QString, bool>>;

} // namespace

TEST_F(FocusMonitorServerTest, StartsFromTheServersValueAndReportsEachChangeOnce) {
    test::LogCapture log;
    start(true);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    EXPECT_TRUE(log.contains("Following Focus changes"));
    server->set(true); // no change
    server->send(FakeNotificationServer::changed({{QStringLiteral("Other"), false}}));
    server->set(false);
    server->set(false); // no change
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));
    // The off report names the mode found on at the start.
    EXPECT_EQ(changes, (Changes{{dnd, false}}));

    // Announced without its value: read again.
    server->set(true, false);
    server->send(FakeNotificationServer::changed({}, {QStringLiteral("Inhibited")}));
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes.back(), std::pair(dnd, true));
    EXPECT_EQ(server->reads, 2);
    settle(serviceSide);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(FocusMonitorServerTest, AStrangersSignalIsIgnored) {
    start(false);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    QDBusConnection stranger = bus.connect();
    stranger.send(FakeNotificationServer::changed({{QStringLiteral("Inhibited"), true}}));
    settle(stranger);
    EXPECT_TRUE(changes.empty()) << "nothing at the start, nothing from a stranger";

    server->set(true);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (Changes{{dnd, true}}));
}

TEST_F(FocusMonitorServerTest, AServerWithoutThePropertyLeavesTheMonitorIdleAndSaysSoOnce) {
    test::LogCapture log;
    start(std::nullopt);
    const char* why = "the desktop has no org.gnome.desktop.notifications show-banners setting "
                      "and the notification server has no Inhibited property";
    ASSERT_TRUE(waitUntil([&] { return log.contains(why); }));
    monitor->setEnabled(false);
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return server->reads == 2; }));
    settle(serviceSide);
    EXPECT_EQ(log.lines.filter(why).size(), 1);
    EXPECT_FALSE(monitor->isFollowing());
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(launches().isEmpty());
}

TEST_F(FocusMonitorServerTest, AServerThatLeavesAndComesBackIsReadAgain) {
    start(false);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    server->vanish();
    ASSERT_TRUE(waitUntil([&] { return !monitor->isFollowing(); }));
    server->set(true, false);
    server->appear();
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (Changes{{dnd, true}}));
    EXPECT_EQ(server->reads, 2);
}

TEST_F(FocusMonitorServerTest, DisablingStopsFollowingAndEnablingStartsFromTheValueThen) {
    start(false);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    monitor->setEnabled(false);
    EXPECT_FALSE(monitor->isFollowing());
    server->set(true);
    settle(serviceSide);
    EXPECT_TRUE(changes.empty());

    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    EXPECT_TRUE(changes.empty()) << "a fresh start reports no change";

    // A report that disables the monitor ends the following there and then.
    monitor->onChange = [this](const QString& mode, bool isOn) {
        changes.push_back({mode, isOn});
        monitor->setEnabled(false);
    };
    server->set(false);
    server->set(true);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    settle(serviceSide);
    EXPECT_EQ(changes, (Changes{{dnd, false}}));
    EXPECT_FALSE(monitor->isFollowing());
}

// GNOME's schemas installed on another desktop: its notification server still counts,
// while GNOME Shell's server, which has no such property, is passed over in silence.
TEST_F(FocusMonitorServerTest, BesideGnomesSettingTheServerCountsToo) {
    test::LogCapture log;
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("no-schema"))));
    start(false);
    ASSERT_TRUE(waitUntil([&] { return launches().size() == 1 && monitor->isFollowing(); }));
    server->set(true);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (Changes{{dnd, true}}));

    server.reset();
    server = std::make_unique<FakeNotificationServer>(serviceSide, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return server->reads == 1; }));
    settle(serviceSide);
    EXPECT_FALSE(log.contains("Inhibited property"));
    EXPECT_EQ(changes.size(), 1u);
}
