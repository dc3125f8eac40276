/*
 * Drives LogindScreenLock over a private system bus and a private session bus, and checks which
 * D-Bus signals become lock and unlock events. The fixture claims the logind and screensaver names
 * on one connection per bus and keeps a nameless one beside each to send the same signals as an
 * impostor. A test waits until the lock knows the owners of those names, sends signals, waits
 * until they have been delivered, and only then compares the recorded events.
 */
#include "platform/linux/LogindScreenLock.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");

// logind's manager as far as finding this process's session goes.
class Manager final : public QDBusVirtualObject {
public:
    explicit Manager(QDBusConnection bus)
        : m_bus(std::move(bus)) {}
    QString introspect(const QString&) const override { return {}; }
    // Answers any process id with the same session. Returning false hands other members back to
    // QtDBus, which replies with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() != QLatin1String("GetSessionByPID")) return false;
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath))));
        return true;
    }

private:
    QDBusConnection m_bus;
};

// Counts the signals a connection receives, whoever sent them: once it has seen them all,
// so has the code under test on the same connection.
class Arrivals final : public QObject {
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    void arrived() { ++count; }
};

class LogindScreenLockTest : public testing::Test {
protected:
    // The names must be owned before a test makes its lock. A skip here also keeps the test body
    // from running.
    void SetUp() override {
        if (!systemBus.isRunning() || !sessionBus.isRunning()) GTEST_SKIP() << "no dbus-daemon";
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(screensaver.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
    void sessionSignal(QDBusConnection bus, const char* name, const QString& path = sessionPath) {
        bus.send(QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.login1.Session"),
                                            QLatin1String(name)));
    }
    void screenSaverActive(QDBusConnection bus, bool active) {
        QDBusMessage message = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"));
        bus.send(message << active);
    }
    void record(ScreenLockNotifications& n) {
        n.observeLocked([this] { events.push_back("lock"); });
        n.observeUnlocked([this] { events.push_back("unlock"); });
    }
    // Waits for at least the expected number, then drains posted events, so that a surplus event
    // shows in the comparison that follows.
    void settle(std::size_t expected) {
        ASSERT_TRUE(waitUntil([&] { return events.size() >= expected; })) << events.size();
        processPostedEvents();
    }

    // The buses are declared before the connections because members are built in this order and
    // the connections' initialisers use them.
    PrivateBus systemBus{PrivateBus::Kind::system};
    PrivateBus sessionBus{PrivateBus::Kind::session};
    QDBusConnection logind = systemBus.connect();
    // Never registers a name, so its signals differ from logind's by sender alone.
    QDBusConnection impostor = systemBus.connect();
    QDBusConnection screensaver = sessionBus.connect();
    QDBusConnection sessionImpostor = sessionBus.connect();
    std::vector<std::string> events;
};

} // namespace

TEST_F(LogindScreenLockTest, TakesLocksOnlyFromTheServicesAndThisSession) {
    QDBusConnection system = systemBus.connect();
    QDBusConnection session = sessionBus.connect();
    LogindScreenLock lock(system, session, sessionPath);
    record(lock);
    Arrivals onSystem, onSession;
    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    // An empty service and path match any sender and object, so signals that the lock must ignore
    // are counted as well.
    for (const char* member : {"Lock", "Unlock"})
        system.connect(QString(), QString(), sessionInterface, QLatin1String(member), &onSystem,
                       SLOT(arrived()));
    session.connect(QString(), QString(), QStringLiteral("org.freedesktop.ScreenSaver"),
                    QStringLiteral("ActiveChanged"), &onSession, SLOT(arrived()));
    ASSERT_TRUE(waitUntil([&] { return lock.knowsOwners(); }));
    // The count is the total since the test began, not since the last wait.
    auto arrived = [&](const Arrivals& on, int count) {
        ASSERT_TRUE(waitUntil([&] { return on.count >= count; }));
        processPostedEvents();
    };
    using Events = std::vector<std::string>;

    sessionSignal(logind, "Lock");
    arrived(onSystem, 1);
    EXPECT_EQ(events, Events{"lock"});
    sessionSignal(impostor, "Unlock"); // not logind
    sessionSignal(logind, "Unlock", QStringLiteral("/org/freedesktop/login1/session/c2"));
    // One signal before and two now make three. Both new ones have arrived, so an unchanged list
    // means that they were ignored, not that they are late.
    arrived(onSystem, 3);
    EXPECT_EQ(events, Events{"lock"});
    sessionSignal(logind, "Lock"); // the same lock again
    sessionSignal(logind, "Unlock");
    // Five have arrived, but the repeated Lock adds no event: the list is one lock and one unlock.
    arrived(onSystem, 5);
    EXPECT_EQ(events, (Events{"lock", "unlock"}));

    screenSaverActive(sessionImpostor, true); // not the screensaver
    arrived(onSession, 1);
    EXPECT_EQ(events.size(), 2u);
    screenSaverActive(screensaver, true);
    screenSaverActive(screensaver, false);
    arrived(onSession, 3);
    EXPECT_EQ(events, (Events{"lock", "unlock", "lock", "unlock"}));
}

TEST_F(LogindScreenLockTest, AsksLogindForTheSessionWhenNoneIsGiven) {
    Manager manager(logind);
    ASSERT_TRUE(logind.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager));
    // With no session bus and no path, the session can come only from the manager, which is
    // therefore registered first.
    LogindScreenLock lock(systemBus.connect(), std::nullopt, QString());
    record(lock);
    ASSERT_TRUE(waitUntil([&] { return lock.sessionPath() == sessionPath && lock.knowsOwners(); }));
    sessionSignal(logind, "Lock");
    settle(1);
    EXPECT_EQ(events, (std::vector<std::string>{"lock"}));
}

#include "LogindScreenLockTests.moc"
