// The adapter's stream when the session bus daemon itself ends and a new one starts at
// the same address, as a session's bus does when it is restarted.
#include "core/PreferenceDomain.h"
#include "nowplaying/FakeMprisPlayer.h"
#include "nowplaying/MediaRemoteAdapter.h"
#include "nowplaying/Waits.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using test::waitUntil;

namespace {

QString adapterProgram() {
    const QString binaryDir = qEnvironmentVariable(
        "VELMORA_BINARY_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    return binaryDir + QStringLiteral("/src/velmora-nowplaying-adapter");
}

// A session bus at a fixed address of the test's own, which can end and start again there.
class RestartableBus {
public:
    RestartableBus()
        : m_socket(m_folder.filePath(QStringLiteral("bus")))
        , m_address(QStringLiteral("unix:path=") + m_socket) {}
    ~RestartableBus() { stop(); }

    const QString& address() const { return m_address; }

    bool start() {
        QFile::remove(m_socket);
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--address=" + m_address});
        if (!m_daemon.waitForStarted(5000)) return false;
        // Started once it takes connections: its socket's file is there a moment before
        // (on a busy machine long enough for a player's connection to be refused).
        return waitUntil(
            [&] {
                const QString name = QStringLiteral("restartable-bus-probe");
                const bool answers = QDBusConnection::connectToBus(m_address, name).isConnected();
                QDBusConnection::disconnectFromBus(name);
                return answers;
            },
            test::childWaitMs);
    }
    // The daemon ends at once, as one that crashes or is killed does: it tells no one
    // that the players' names are gone (a daemon that shuts down in order tells only the
    // connections it ends after theirs).
    void stop() {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
        for (const QString& name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_connections.clear();
    }
    QDBusConnection connect() {
        const QString name = QStringLiteral("restartable-bus-%1").arg(++m_connectionCount);
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_folder;
    QString m_socket;
    QString m_address;
    QProcess m_daemon;
    QStringList m_connections;
    int m_connectionCount = 0;
};

class AdapterBusRestart : public testing::Test {
protected:
    void SetUp() override {
        m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(bus.start());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        adapter = MediaRemoteAdapter::create({adapterProgram()}, preferences, time.scheduler);
        ASSERT_TRUE(adapter) << adapterProgram().toStdString();
        adapter->onUpdate = [this](const NowPlayingPayload& payload, bool isDiff) {
            mergeUpdate(state, payload, isDiff);
        };
    }
    void TearDown() override {
        if (adapter) adapter->stop();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
    }

    QString title() const { return state.value("title").toString(); }

    RestartableBus bus;
    PreferenceDomain preferences;
    test::ManualTime time;
    std::shared_ptr<MediaRemoteAdapter> adapter;
    NowPlayingPayload state;

private:
    QByteArray m_previousAddress;
};

} // namespace

// The players of the old bus went with it: the stream stops reporting them at once, and
// follows the players of the new bus once it answers.
TEST_F(AdapterBusRestart, ThePlayersOfAGoneBusAreDroppedAndThoseOfTheNewOneFollowed) {
    auto before = std::make_unique<test::FakeMprisPlayer>(bus.connect(), "before");
    before->setTrack("Before", {"Band"}, "", 180'000'000);
    before->setStatus("Playing");
    adapter->start();
    ASSERT_TRUE(waitUntil([&] { return title() == "Before"; }, test::childWaitMs));

    bus.stop();
    ASSERT_TRUE(waitUntil([&] { return !state.contains("title"); }, test::childWaitMs))
        << "still shown: " << title().toStdString();
    before.reset();

    ASSERT_TRUE(bus.start());
    const QDBusConnection afterBus = bus.connect();
    ASSERT_TRUE(afterBus.isConnected());
    test::FakeMprisPlayer after(afterBus, "after");
    after.setTrack("After", {"Band"}, "", 180'000'000);
    after.setStatus("Playing");
    // The adapter starts its stream again after its pause, on the scheduler.
    EXPECT_TRUE(waitUntil(
        [&] {
            time.scheduler.advance(1.0);
            return title() == "After";
        },
        test::childWaitMs))
        << "shown: " << title().toStdString();
    EXPECT_TRUE(adapter->isRunning());
}
