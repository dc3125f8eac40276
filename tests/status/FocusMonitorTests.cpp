/*
 * Runs FocusMonitor against real child processes and a private D-Bus, and compares the reports
 * collected in `changes` with what each source was made to say. The base fixture supplies a shell
 * script in place of gsettings, steered by files in a temporary folder; the derived ones add a bus
 * with fake notification and settings services. Relaunch delays pass only when a test advances the
 * manual scheduler, while processes and bus messages take real time and are awaited with
 * `waitUntil`. Files and services are normally set up before the monitor is enabled, because
 * enabling starts the first look at them.
 */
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

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

using namespace velmora;
using test::waitUntil;

namespace {

// A stand-in for the gsettings tool. "list-keys" lists GNOME's notification keys unless
// the folder holds "no-schema", and Cinnamon's only when it holds "cinnamon". "monitor"
// notes its launch in "launches", prints "lines" (GNOME's) or "cinnamon-lines", and then
// ends when the folder holds "exit" (once it also holds "go", while it holds "hold"), or
// runs until it is ended.
const char* fakeGsettings = R"(#!/bin/sh
dir=$(dirname "$0")
case "$1 $2" in
"list-keys org.gnome.desktop.notifications")
    [ -e "$dir/no-schema" ] && exit 1
    printf 'application-children\nshow-banners\nshow-in-lock-screen\n'
    exit 0 ;;
"list-keys org.cinnamon.desktop.notifications")
    [ -e "$dir/cinnamon" ] || exit 1
    printf 'bottom-notifications\ndisplay-notifications\nremove-old\n'
    exit 0 ;;
monitor*)
    echo "$*" >> "$dir/launches"
    lines="$dir/lines"
    [ "$2" = org.cinnamon.desktop.notifications ] && lines="$dir/cinnamon-lines"
    [ -e "$lines" ] && cat "$lines"
    if [ -e "$dir/exit" ]; then
        while [ -e "$dir/hold" ] && [ ! -e "$dir/go" ]; do sleep 0.05; done
        exit 0
    fi
    exec sleep 600 ;;
esac
exit 2
)";

// Each test has a folder of its own, and the script finds its flag files beside itself, so tests
// don't disturb each other. A test steers the script by creating files with `touch` and sees its
// launches through `launches`.
class FocusMonitorTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath(QStringLiteral("gsettings")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(fakeGsettings);
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The script must be closed before it is launched: this flushes the buffered text, and
        // Linux refuses to execute a file that is still open for writing.
        script.close();
        monitor =
            std::make_unique<FocusMonitor>(scheduler, FocusMonitor::Program{script.fileName()});
        monitor->onChange = [this](const QString& mode, bool isOn) {
            changes.push_back({mode, isOn});
        };
    }
    // Members are destroyed in reverse order, so without this `changes` would be gone before the
    // monitor whose callback appends to it.
    void TearDown() override { monitor.reset(); }

    // Creates the file or replaces its content. Without content it leaves an empty file, which is
    // enough for the script's `-e` checks. A failed assertion here leaves only this function, not
    // the calling test.
    void touch(const QString& name, const QByteArray& content = {}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // One entry per launch, holding the arguments the script was given, since it appends a line
    // each time. No file yet means no launch yet, so the list is empty.
    QStringList launches() {
        QFile file(folder.filePath(QStringLiteral("launches")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The stream has ended and a relaunch waits.
    bool waitForEnd() {
        // A monitor that has not launched anything is not following either, so the launch count
        // keeps that early state from passing as an end.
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
    // The setting is the inverse of Do Not Disturb: banners off means the mode is on. The first
    // false gives on and its repeat nothing, the next two lines are passed over, the two true
    // lines give a single off, and the padded false gives on again: three reports in all.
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
    // The script sleeps after printing its lines, so the stream is still open here.
    EXPECT_TRUE(monitor->isFollowing());

    monitor->setEnabled(false);
    EXPECT_FALSE(monitor->isFollowing());
}

TEST_F(FocusMonitorTest, TurningOffBeforeAnyModeTurnedOnReportsAnEmptyMode) {
    touch(QStringLiteral("lines"), "show-banners: true\n");
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    // The stream's first value is reported even when it is off. No earlier report has named a
    // mode, so the name is empty.
    EXPECT_EQ(changes, (std::vector<std::pair<QString, bool>>{{QString(), false}}));
}

TEST_F(FocusMonitorTest, RelaunchesAfterFiveTenAndFifteenSecondsThenGivesUp) {
    test::LogCapture log;
    // With this file each stream ends as soon as it has started, without having reported a change.
    touch(QStringLiteral("exit"));
    monitor->setEnabled(true);
    for (int end = 1; end <= 3; ++end) {
        ASSERT_TRUE(waitForEnd()) << end;
        ASSERT_EQ(launches().size(), end);
        // The wait grows by 5 s with each end. After the second end, for example, 9.9 s must
        // launch nothing and the remaining 0.1 s completes the 10 s and brings the third launch.
        scheduler.advance(end * 5.0 - 0.1);
        EXPECT_EQ(launches().size(), end) << "too early after end " << end;
        scheduler.advance(0.1);
        ASSERT_TRUE(waitUntil([&] { return launches().size() == end + 1; })) << end;
    }
    // This is the fourth end in a row. Nothing is scheduled after it, so even a further 60 s leave
    // the count at the first launch plus three relaunches.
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
    // These 5 s would have brought the sixth launch had disabling left the relaunch scheduled.
    scheduler.advance(5);
    test::processPostedEvents();
    EXPECT_EQ(launches().size(), 5);
}

TEST_F(FocusMonitorTest, AChangeStartsTheCountOfEndsAfresh) {
    touch(QStringLiteral("exit"));
    monitor->setEnabled(true);
    // Two ends use up the waits of 5 and 10 s, and the third end below leaves the 15 s wait
    // pending. One more end without a change would be the last.
    for (int end = 1; end <= 2; ++end) {
        ASSERT_TRUE(waitForEnd());
        scheduler.advance(end * 5.0);
        ASSERT_TRUE(waitUntil([&] { return launches().size() == end + 1; }));
    }
    ASSERT_TRUE(waitForEnd());
    // The fourth stream reports a change before it ends, so its end counts as the first.
    touch(QStringLiteral("lines"), "show-banners: false\n");
    // Keeps the fourth stream open until its report has been seen, so that the change surely comes
    // before the end. Both files must exist before the scheduler advances, because the script
    // looks for them when it is launched.
    touch(QStringLiteral("hold"));
    scheduler.advance(15);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    touch(QStringLiteral("go"));
    ASSERT_TRUE(waitUntil([&] { return !monitor->isFollowing(); }));
    // Five seconds are enough only if the count went back to the start. With the old count, the
    // fourth end would have been final and no fifth launch would come.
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
    // The capture spans both times the monitor was enabled, so one matching line means that the
    // second time added none.
    EXPECT_EQ(log.lines.filter(why).size(), 1);
    EXPECT_TRUE(launches().isEmpty());
    EXPECT_FALSE(monitor->isFollowing());
}

TEST_F(FocusMonitorTest, AMissingToolIsLoggedAndNothingRuns) {
    test::LogCapture log;
    // A second monitor with a path where no file was created. The fixture's own monitor is never
    // enabled here, so the log line can only come from this one.
    FocusMonitor missing(scheduler, FocusMonitor::Program{folder.filePath(QStringLiteral("none"))});
    missing.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return log.contains("Could not follow Focus changes"); }));
    EXPECT_FALSE(missing.isFollowing());
}

TEST_F(FocusMonitorTest, FollowsCinnamonsSettingWhereTheDesktopHasIt) {
    touch(QStringLiteral("no-schema"));
    touch(QStringLiteral("cinnamon"));
    // As with GNOME's key, false means Do Not Disturb is on. The repeated false adds nothing, so
    // the two reports are on from the first line and off by the last.
    touch(QStringLiteral("cinnamon-lines"), "display-notifications: false\n"
                                            "display-notifications: false\n"
                                            "show-banners: true\n"
                                            "display-notifications: true\n");
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes, (std::vector<std::pair<QString, bool>>{{dnd, true}, {dnd, false}}));
    // GNOME's key was not listed, so no stream was launched for it and this is the only entry.
    EXPECT_EQ(launches(),
              QStringList{"monitor org.cinnamon.desktop.notifications display-notifications"});
}

// GNOME's schemas are often installed beside Cinnamon's: one stream each, and each
// reports its own changes (the same value twice from one is still no change).
TEST_F(FocusMonitorTest, BothSettingsAreFollowedEachWithItsOwnStream) {
    touch(QStringLiteral("cinnamon"));
    touch(QStringLiteral("lines"), "show-banners: false\nshow-banners: false\n");
    touch(QStringLiteral("cinnamon-lines"), "display-notifications: true\n");
    monitor->setEnabled(true);
    // The streams are separate processes and can finish printing in either order, so the test
    // waits for both reports and both launches before it looks at them.
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2 && launches().size() == 2; }));
    // Handles what is already queued, so that a surplus report would show in the count below.
    test::processPostedEvents();
    EXPECT_EQ(changes.size(), 2u);
    // One on from GNOME's, one off from Cinnamon's, in whichever order they came.
    const auto isOn = &std::pair<QString, bool>::second;
    // The pointer to member serves as the projection, so `count` looks only at the on or off half
    // of each pair.
    EXPECT_EQ(std::ranges::count(changes, true, isOn), 1);
    EXPECT_EQ(std::ranges::count(changes, false, isOn), 1);
    EXPECT_EQ(launches().size(), 2);
    monitor->setEnabled(false);
    EXPECT_FALSE(monitor->isFollowing());
}

namespace {

// A notification server on a test bus whose Inhibited property (KDE Plasma's) and paused
// property of org.dunstproject.cmd0 (dunst's) a test sets, announced with
// PropertiesChanged or not; without a value it has no such property and answers a read
// as GNOME Shell's server does.
class FakeNotificationServer final : public QDBusVirtualObject {
public:
    static inline const QString name = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    static inline const QString dunst = QStringLiteral("org.dunstproject.cmd0");

    FakeNotificationServer(QDBusConnection bus, std::optional<bool> inhibited,
                           std::optional<bool> paused = std::nullopt)
        : inhibited(inhibited)
        , paused(paused)
        , m_bus(std::move(bus)) {
        // The object is registered before the name is taken, so whoever sees the name appear can
        // read the properties at once.
        m_bus.registerVirtualObject(path, this);
        appear();
    }
    ~FakeNotificationServer() override {
        m_bus.unregisterObject(path);
        vanish();
    }
    // Only the name is given up: the object, its values and its read counters stay. A test can
    // therefore change a value while the name is gone and have it read after `appear`.
    void vanish() { m_bus.unregisterService(name); }
    void appear() { m_bus.registerService(name); }

    // Without the announcement the stored value and what clients last heard differ until somebody
    // reads again, which is how tests tell a fresh read from a signal.
    void set(bool value, bool announce = true) {
        inhibited = value;
        if (announce) m_bus.send(changed({{QStringLiteral("Inhibited"), value}}));
    }
    void setPaused(bool value, bool announce = true) {
        paused = value;
        if (announce) m_bus.send(changed({{QStringLiteral("paused"), value}}, {}, dunst));
    }
    void send(const QDBusMessage& message) { m_bus.send(message); }

    // PropertiesChanged of the server's object, as anyone could send it.
    static QDBusMessage changed(const QVariantMap& values, const QStringList& invalidated = {},
                                const QString& interface = name) {
        // The message carries no sender of its own; the bus adds that of the connection it is sent
        // on. The same signal can thus come from the server or from a stranger.
        QDBusMessage signal = QDBusMessage::createSignal(path, properties, "PropertiesChanged");
        // `invalidated` names properties that changed without their new value being sent along, so
        // a receiver has to read them to learn it.
        signal << interface << values << invalidated;
        return signal;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList arguments = message.arguments();
        const bool isGet = message.interface() == properties && message.member() == u"Get";
        // `value` gives an invalid variant past the end of the list, so a message with fewer
        // arguments yields empty strings here and ends in the error reply.
        const QString interface = arguments.value(0).toString();
        const QString property = arguments.value(1).toString();
        std::optional<bool> value;
        if (isGet && interface == name && property == u"Inhibited") {
            // Counted before the answer and also when the property has no value, so a test can
            // wait for a read that is answered with an error.
            ++reads;
            value = inhibited;
        } else if (isGet && interface == dunst && property == u"paused") {
            ++pausedReads;
            value = paused;
        }
        // This asks whether there is a value, not whether it is true: a property set to false is
        // still answered with a reply, and only a missing one with the error.
        if (value)
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(*value))));
        else
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), "No such property"));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::optional<bool> inhibited;
    std::optional<bool> paused;
    int reads = 0;
    int pausedReads = 0;

private:
    QDBusConnection m_bus;
};

// xfconfd on a test bus, with the settings a test puts in it. A setting that is not set
// answers GetProperty with xfconf's own error.
class FakeXfconf final : public QDBusVirtualObject {
public:
    static inline const QString name = QStringLiteral("org.xfce.Xfconf");
    static inline const QString path = QStringLiteral("/org/xfce/Xfconf");
    static inline const QString channel = QStringLiteral("xfce4-notifyd");
    static inline const QString property = QStringLiteral("/do-not-disturb");

    explicit FakeXfconf(QDBusConnection bus)
        : m_bus(std::move(bus)) {
        m_bus.registerVirtualObject(path, this);
        appear();
    }
    ~FakeXfconf() override {
        m_bus.unregisterObject(path);
        vanish();
    }
    void vanish() { m_bus.unregisterService(name); }
    void appear() { m_bus.registerService(name); }

    // The defaults address the Do Not Disturb setting. Tests pass another channel or property name
    // to produce changes that the monitor has to pass over.
    void set(const QVariant& value, bool announce = true, const QString& inChannel = channel,
             const QString& named = property) {
        values[{inChannel, named}] = value;
        if (announce) m_bus.send(changed(inChannel, named, value));
    }
    // Sends the signal even when there was nothing to erase, so a second call announces a removal
    // that changes nothing.
    void remove() {
        values.erase({channel, property});
        m_bus.send(removed(channel, property));
    }

    // The signals of xfconfd's object, as anyone could send them.
    static QDBusMessage changed(const QString& inChannel, const QString& named,
                                const QVariant& value) {
        // xfconf's interface has the same name as its bus name, so `name` serves for both.
        QDBusMessage signal = QDBusMessage::createSignal(path, name, "PropertyChanged");
        // The value is wrapped so that it travels as a D-Bus variant, whatever type it holds; a
        // test can send a string where a boolean is expected.
        signal << inChannel << named << QVariant::fromValue(QDBusVariant(value));
        return signal;
    }
    static QDBusMessage removed(const QString& inChannel, const QString& named) {
        QDBusMessage signal = QDBusMessage::createSignal(path, name, "PropertyRemoved");
        signal << inChannel << named;
        return signal;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList arguments = message.arguments();
        // The signature check guarantees two string arguments, which the unchecked `at(0)` and
        // `at(1)` below depend on.
        if (message.interface() != name || message.member() != u"GetProperty" ||
            message.signature() != u"ss") {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), "No such method"));
            return true;
        }
        // Counts reads of settings that are not set as well, but not calls of other methods.
        ++reads;
        const auto it = values.find({arguments.at(0).toString(), arguments.at(1).toString()});
        if (it == values.end())
            connection.send(
                message.createErrorReply(QStringLiteral("org.xfce.Xfconf.Error.PropertyNotFound"),
                                         "Property does not exist"));
        else
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(it->second))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::map<std::pair<QString, QString>, QVariant> values;
    int reads = 0;

private:
    QDBusConnection m_bus;
};

// GNOME's setting is missing, so the monitor follows the notification server.
class FocusMonitorServerTest : public FocusMonitorTest {
protected:
    // The base builds a monitor without this bus. It is replaced before it was ever enabled, and
    // since the callback belongs to the monitor object, it has to be set again.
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
    // The monitor goes first, while its bus and the services still exist. Left to the destructors
    // it would outlive the bus, because the members of this class are destroyed before those of
    // the base.
    void TearDown() override {
        FocusMonitorTest::TearDown();
        server.reset();
        xfconf.reset();
    }
    // The server is on the bus before the monitor is enabled, so the first read already finds
    // `inhibited`.
    void start(std::optional<bool> inhibited) {
        server = std::make_unique<FakeNotificationServer>(serviceSide, inhibited);
        monitor->setEnabled(true);
    }
    // What was sent to the app side before now has been handled there.
    void settle(QDBusConnection& sender) {
        // Two round trips, whose answers don't matter. The first returns once the bus has taken in
        // what `sender` sent earlier; the second returns after the messages the bus had passed on
        // to the app side before it. What they queued there is then handled. `sender` must be the
        // connection that sent the message in question.
        sender.interface()->serviceOwner(FakeNotificationServer::name);
        appSide.interface()->serviceOwner(FakeNotificationServer::name);
        test::processPostedEvents();
    }

    // Declared before the connections, whose initialisers need it.
    test::PrivateSessionBus bus;
    // The fakes and the monitor have separate connections, so signals pass through the bus and
    // arrive with the sender's own unique name.
    QDBusConnection serviceSide = bus.connect();
    QDBusConnection appSide = bus.connect();
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<FakeXfconf> xfconf;
};

using Changes = std::vector<std::pair<QString, bool>>;

enum class Service { dunst, xfce };

// dunst's pause and XFCE's Do Not Disturb, each beside a notification server that keeps
// no Do Not Disturb of its own.
class FocusMonitorServiceTest : public FocusMonitorServerTest,
                                public testing::WithParamInterface<Service> {
protected:
    bool isDunst() const { return GetParam() == Service::dunst; }
    // Hides the base's `start`. For dunst the value is the server's paused property; for XFCE the
    // server has neither property and the value goes into a second service.
    void start(bool on) {
        server = std::make_unique<FakeNotificationServer>(
            serviceSide, std::nullopt, isDunst() ? std::optional(on) : std::nullopt);
        if (!isDunst()) {
            xfconf = std::make_unique<FakeXfconf>(serviceSide);
            // Not announced, because the monitor is not enabled yet and will find the value with
            // its first read.
            xfconf->set(on, false);
        }
        monitor->setEnabled(true);
    }
    void set(bool on, bool announce = true) {
        if (isDunst())
            server->setPaused(on, announce);
        else
            xfconf->set(on, announce);
    }
    // The service's change signal, as anyone could send it.
    QDBusMessage signal(bool on) const {
        return isDunst() ? FakeNotificationServer::changed({{QStringLiteral("paused"), on}}, {},
                                                           FakeNotificationServer::dunst)
                         : FakeXfconf::changed(FakeXfconf::channel, FakeXfconf::property, on);
    }
    // For XFCE only xfconf's name goes, and the notification server stays on the bus.
    void vanish() { isDunst() ? server->vanish() : xfconf->vanish(); }
    void appear() { isDunst() ? server->appear() : xfconf->appear(); }
    // Counts the reads of the setting under test only; reads of the server's Inhibited property
    // are not included.
    int reads() const { return isDunst() ? server->pausedReads : xfconf->reads; }
};

// Becomes the end of each test's name, where GoogleTest allows only letters, digits and
// underscores.
std::string serviceName(const testing::TestParamInfo<Service>& info) {
    return info.param == Service::dunst ? "dunst" : "xfce";
}

} // namespace

TEST_F(FocusMonitorServerTest, StartsFromTheServersValueAndReportsEachChangeOnce) {
    test::LogCapture log;
    start(true);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    EXPECT_TRUE(log.contains("Following Focus changes"));
    server->set(true); // no change
    // A change of some other property must not be taken for one of Inhibited, even though its
    // value is false.
    server->send(FakeNotificationServer::changed({{QStringLiteral("Other"), false}}));
    server->set(false);
    server->set(false); // no change
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));
    // The off report names the mode found on at the start.
    EXPECT_EQ(changes, (Changes{{dnd, false}}));

    // Announced without its value: read again.
    server->set(true, false);
    // The value was stored in silence just before, so this signal tells only that something
    // changed, and the report must come from a new read.
    server->send(FakeNotificationServer::changed({}, {QStringLiteral("Inhibited")}));
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes.back(), std::pair(dnd, true));
    // One read on enabling and one for the signal without a value. The values that were announced
    // came from their signals and cost no read.
    EXPECT_EQ(server->reads, 2);
    settle(serviceSide);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(FocusMonitorServerTest, AStrangersSignalIsIgnored) {
    start(false);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    QDBusConnection stranger = bus.connect();
    stranger.send(FakeNotificationServer::changed({{QStringLiteral("Inhibited"), true}}));
    // The signal was sent on the stranger's connection, so that is the one to wait for; a round
    // trip on the service side would say nothing about it.
    settle(stranger);
    EXPECT_TRUE(changes.empty()) << "nothing at the start, nothing from a stranger";

    // The same change from the real server is reported, so the silence before was not that of a
    // monitor that had stopped listening.
    server->set(true);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (Changes{{dnd, true}}));
}

TEST_F(FocusMonitorServerTest, AServerWithoutThePropertyLeavesTheMonitorIdleAndSaysSoOnce) {
    test::LogCapture log;
    start(std::nullopt);
    // The reasons of all four settings stand in one line and in this order, so it can be written
    // only once each of them has been looked for.
    const char* why = "Not following Focus changes: the desktop has no "
                      "org.gnome.desktop.notifications show-banners setting, the desktop has no "
                      "org.cinnamon.desktop.notifications display-notifications setting, the "
                      "notification server has no Inhibited property and the notification "
                      "server has no org.dunstproject.cmd0 paused property";
    ASSERT_TRUE(waitUntil([&] { return log.contains(why); }));
    monitor->setEnabled(false);
    monitor->setEnabled(true);
    // Waits until enabling again has led to a second read. The read is counted before its error
    // reply is sent, so `settle` then lets that reply arrive before the log is checked.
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
    // Changed without a signal while the name is gone, so only a new read can find it.
    server->set(true, false);
    server->appear();
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    // The value from before the absence is remembered: false then and true now make a change.
    // Disabling and enabling, by contrast, starts without a report.
    EXPECT_EQ(changes, (Changes{{dnd, true}}));
    EXPECT_EQ(server->reads, 2);
}

TEST_F(FocusMonitorServerTest, DisablingStopsFollowingAndEnablingStartsFromTheValueThen) {
    start(false);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    monitor->setEnabled(false);
    EXPECT_FALSE(monitor->isFollowing());
    // The signal is sent while nobody follows it. The value still counts as the starting point
    // when the monitor is enabled again.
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
    // Both signals are sent before the first is handled, so the second may already be waiting when
    // the callback disables the monitor. It must still not be reported.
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
    // Brings GNOME's setting back. There is no "lines" file, so its stream runs without printing
    // and the report below can only come from the server.
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("no-schema"))));
    start(false);
    ASSERT_TRUE(waitUntil([&] { return launches().size() == 1 && monitor->isFollowing(); }));
    server->set(true);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (Changes{{dnd, true}}));

    // The old server has to go before the new one is made. In a plain assignment the new one would
    // be constructed first, and the old one's destructor would then take the same path and name
    // away from it.
    server.reset();
    server = std::make_unique<FakeNotificationServer>(serviceSide, std::nullopt);
    // The counter belongs to the new object, so 1 is its first read.
    ASSERT_TRUE(waitUntil([&] { return server->reads == 1; }));
    settle(serviceSide);
    EXPECT_FALSE(log.contains("Inhibited property"));
    EXPECT_FALSE(log.contains("Not following"));
    // Still the one report from before: neither the loss of a server that was on nor its successor
    // without the property counts as turning off.
    EXPECT_EQ(changes.size(), 1u);
}

TEST_P(FocusMonitorServiceTest, StartsFromTheServicesValueAndReportsEachChangeOnce) {
    start(true);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    set(true); // no change
    set(false);
    set(false); // no change
    set(true);
    // The start value on is not reported. The repeated true and false add nothing, which leaves
    // one off and one on.
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    settle(serviceSide);
    EXPECT_EQ(changes, (Changes{{dnd, false}, {dnd, true}}));
}

TEST_P(FocusMonitorServiceTest, AStrangersSignalIsIgnored) {
    start(false);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    QDBusConnection stranger = bus.connect();
    // The content is what the service itself would send; only the sending connection differs.
    stranger.send(signal(true));
    settle(stranger);
    EXPECT_TRUE(changes.empty());

    set(true);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (Changes{{dnd, true}}));
}

TEST_P(FocusMonitorServiceTest, AServiceThatLeavesAndComesBackIsReadAgain) {
    start(false);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    vanish();
    ASSERT_TRUE(waitUntil([&] { return !monitor->isFollowing(); }));
    set(true, false);
    appear();
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (Changes{{dnd, true}}));
    // One read at the start and one after the name came back.
    EXPECT_EQ(reads(), 2);
}

// Runs each of the three tests above once per service, so six in all.
INSTANTIATE_TEST_SUITE_P(Services, FocusMonitorServiceTest,
                         testing::Values(Service::dunst, Service::xfce), serviceName);

// xfce4-notifyd sets its setting only once Do Not Disturb was first turned on: until then,
// and once the setting is removed, it is off.
TEST_F(FocusMonitorServerTest, XfcesSettingCountsAsOffWhileItIsNotSet) {
    server = std::make_unique<FakeNotificationServer>(serviceSide, std::nullopt);
    xfconf = std::make_unique<FakeXfconf>(serviceSide);
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return monitor->isFollowing(); }));
    // The right property in another channel, then another property in the right channel. If either
    // were taken for the setting, it would report on, the false below would report off, and there
    // would be four reports instead of two.
    xfconf->set(true, true, QStringLiteral("xfce4-panel"), FakeXfconf::property);
    xfconf->set(true, true, FakeXfconf::channel, QStringLiteral("/notify-location"));
    xfconf->set(false); // no change from the unset start
    xfconf->set(true);
    xfconf->remove();
    // Nothing is left to erase, but the signal is sent again and must not lead to a second off.
    xfconf->remove(); // no change
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    settle(serviceSide);
    EXPECT_EQ(changes, (Changes{{dnd, true}, {dnd, false}}));
}

TEST_F(FocusMonitorServerTest, AnXfconfWithoutABooleanSettingIsLeftIdle) {
    test::LogCapture log;
    server = std::make_unique<FakeNotificationServer>(serviceSide, std::nullopt);
    xfconf = std::make_unique<FakeXfconf>(serviceSide);
    // A string in place of a boolean, stored before the monitor is enabled so that its first read
    // meets it.
    xfconf->set(QStringLiteral("on"), false);
    monitor->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] {
        return log.contains("xfconf has no boolean xfce4-notifyd /do-not-disturb");
    }));
    // The unusable value is not read over and over.
    EXPECT_EQ(xfconf->reads, 1);
    EXPECT_FALSE(monitor->isFollowing());
    EXPECT_TRUE(changes.empty());
}
