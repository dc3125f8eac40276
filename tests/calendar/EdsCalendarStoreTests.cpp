// The calendar against a real Evolution Data Server: a private session bus whose
// service activation starts evolution-source-registry and evolution-calendar-factory
// from /usr/libexec with this test's temporary HOME; the fixtures are written through
// libecal as another calendar program would.
#include "calendar/CalendarController.h"
#include "core/PreferenceDomain.h"
#include "platform/linux/EdsCalendarStore.h"
#include "support/ManualScheduler.h"
#include "support/PrivateBus.h"
#include "support/ProcessorWait.h"
#include "support/TestEnvironment.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <libecal/libecal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <map>
#include <mutex>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Writes events into the desktop's own "Personal" calendar.
class CalendarWriter {
public:
    CalendarWriter() {
        GError* error = nullptr;
        m_registry = e_source_registry_new_sync(nullptr, &error);
        if (!m_registry) {
            fail(error);
            return;
        }
        ESource* personal = e_source_registry_ref_builtin_calendar(m_registry);
        m_client = E_CAL_CLIENT(e_cal_client_connect_sync(personal, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                          10, nullptr, &error));
        g_object_unref(personal);
        if (!m_client) fail(error);
    }
    ~CalendarWriter() {
        if (m_client) g_object_unref(m_client);
        if (m_registry) g_object_unref(m_registry);
    }
    bool isReady() const { return m_client; }
    const QString& error() const { return m_error; }

    bool create(const QString& body) {
        const QByteArray ics = ("BEGIN:VEVENT\r\n" + body + "END:VEVENT\r\n").toUtf8();
        ICalComponent* component = i_cal_component_new_from_string(ics.constData());
        GError* error = nullptr;
        const bool ok = e_cal_client_create_object_sync(
            m_client, component, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, &error);
        g_object_unref(component);
        if (!ok) fail(error);
        return ok;
    }
    bool remove(const QString& uid) {
        GError* error = nullptr;
        const bool ok = e_cal_client_remove_object_sync(m_client, uid.toUtf8().constData(), nullptr,
                                                        E_CAL_OBJ_MOD_ALL,
                                                        E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
        if (!ok) fail(error);
        return ok;
    }

private:
    void fail(GError* error) {
        m_error = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown");
        g_clear_error(&error);
    }
    ESourceRegistry* m_registry = nullptr;
    ECalClient* m_client = nullptr;
    QString m_error;
};

QString icalUtc(const QDateTime& time) {
    return time.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
}

QStringList titles(const QList<CalendarEvent>& events) {
    QStringList list;
    for (const auto& e : events)
        list << e.title;
    return list;
}

// A calendar server that takes its time: it owns the registry's bus name and answers
// every call only after three seconds, with a failure. It runs on a thread of its own,
// so that it answers even while the test's main thread would be waiting.
class SlowCalendarServer final : public QThread {
public:
    static constexpr int delayMs = 3000;

    explicit SlowCalendarServer(QString address)
        : m_address(std::move(address)) {
        start();
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_started; });
    }
    ~SlowCalendarServer() override {
        quit();
        wait();
    }
    bool ownsTheName() const { return m_ownsName; }
    int received() const { return m_received; }
    int answered() const { return m_answered; }

protected:
    void run() override {
        {
            QDBusConnection bus = QDBusConnection::connectToBus(m_address, "slow-calendar");
            Object object(*this);
            bus.registerVirtualObject("/", &object, QDBusConnection::SubPath);
            m_ownsName = bus.registerService("org.gnome.evolution.dataserver.Sources5");
            {
                std::lock_guard lock(m_mutex);
                m_started = true;
            }
            m_ready.notify_all();
            exec();
            bus.unregisterObject("/");
        }
        QDBusConnection::disconnectFromBus("slow-calendar");
    }

private:
    class Object final : public QDBusVirtualObject {
    public:
        explicit Object(SlowCalendarServer& server)
            : m_server(server) {}
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message,
                           const QDBusConnection& connection) override {
            ++m_server.m_received;
            QTimer::singleShot(delayMs, [this, message, connection] {
                QDBusConnection(connection)
                    .send(message.createErrorReply(QDBusError::Failed, "not now"));
                ++m_server.m_answered;
            });
            return true;
        }

    private:
        SlowCalendarServer& m_server;
    };

    QString m_address;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_started = false;
    std::atomic<bool> m_ownsName = false;
    std::atomic<int> m_received = 0;
    std::atomic<int> m_answered = 0;
};

// GLib hands out the process's session connection while anything still holds it, closed
// or not: a test that closes the one it used can leave it to the next. The calendar
// server's objects of a test that reached it may hold theirs for good under load, so that
// test runs last; the others wait until the connection an earlier one closed is let go.
bool sessionConnectionClosed() {
    GDBusConnection* held = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const bool closed = held && g_dbus_connection_is_closed(held);
    if (held) g_object_unref(held);
    return closed;
}

// Waits for a session connection that is not closed, on the test's own bus, and keeps it
// from ending the test program when that bus ends with the test.
bool liveSessionConnection() {
    if (!test::waitUntil([] { return !sessionConnectionClosed(); }, 20000)) return false;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return false;
    g_dbus_connection_set_exit_on_close(session, FALSE);
    g_object_unref(session);
    return true;
}

// The store of a user who allowed the calendar, read by a controller whose clock stands
// at `now`; the scheduler of both moves only when the test moves it.
struct AllowedCalendar {
    AllowedCalendar(QDBusConnection bus, const QDateTime& now, const QTimeZone& zone)
        : clock(now.toUTC())
        , store(allowed(defaults), std::move(bus), scheduler)
        , controller(store, defaults, scheduler, clock,
                     [zone] { return LocalCalendar::of(QLocale("de_DE"), zone); }) {}

    static PreferenceDomain& allowed(PreferenceDomain& defaults) {
        defaults.set(true, EdsCalendarStore::consentKey);
        return defaults;
    }

    PreferenceDomain defaults;
    test::ManualScheduler scheduler;
    test::ManualClock clock;
    EdsCalendarStore store;
    CalendarController controller;
};

// The end of a test run alone in a child process, once everything is checked. A session
// connection that the server's library opens again late (GLib's default ends the program
// when its bus goes) must not end this process as the private bus goes: on a loaded
// machine that came as SIGTERM before the result.
void endAlone() {
    test::processPostedEvents();
    std::signal(SIGTERM, SIG_IGN);
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

} // namespace

// Runs first: GLib keeps the session connection of a later test for the process's life.
TEST(EdsCalendarStore, AServerThatCannotBeReachedReadsAsDenied) {
    // No session bus at all.
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY"); // no bus may be started for us either
    PreferenceDomain defaults;
    EdsCalendarStore store(defaults, QDBusConnection::connectToBus(QString(), "no-bus"));
    bool answered = false;
    bool granted = true;
    store.requestFullAccess([&](bool ok, std::optional<QString> error) {
        answered = true;
        granted = ok;
        EXPECT_TRUE(error);
    });
    EXPECT_FALSE(answered) << "the answer comes later";
    EXPECT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_FALSE(granted);
    EXPECT_EQ(store.authorizationStatus(), CalendarStore::Authorization::denied);
    EXPECT_TRUE(
        store.events(QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc().addDays(1))
            .isEmpty());
    if (!display.isEmpty()) qputenv("DISPLAY", display);
}

// A desktop without the calendar server: the consent given is not access. Until the bus
// has answered the store says it is still finding out, then that it is refused, also for a
// store made later with the consent already stored (the next start).
TEST(EdsCalendarStore, ABusWithoutTheServerIsNotAccess) {
    test::PrivateBus bus(test::PrivateBus::Kind::session, test::PrivateBus::Services::none);
    ASSERT_TRUE(bus.isRunning());
    ASSERT_TRUE(liveSessionConnection())
        << "the closed session connection of an earlier test is still held";
    {
        PreferenceDomain defaults;
        {
            EdsCalendarStore store(defaults, bus.connect());
            std::optional<bool> granted;
            store.requestFullAccess([&](bool ok, std::optional<QString>) { granted = ok; });
            EXPECT_EQ(store.authorizationStatus(), CalendarStore::Authorization::notDetermined)
                << "not allowed before the server answers";
            EXPECT_TRUE(store.isReaching());
            ASSERT_TRUE(test::waitUntil([&] { return granted.has_value(); }, 20000));
            EXPECT_EQ(granted, false);
            EXPECT_EQ(store.authorizationStatus(), CalendarStore::Authorization::denied);
            EXPECT_FALSE(store.isReaching());
        }
        ASSERT_EQ(defaults.boolean(EdsCalendarStore::consentKey), true);
        EdsCalendarStore again(defaults, bus.connect());
        EXPECT_EQ(again.authorizationStatus(), CalendarStore::Authorization::notDetermined);
        EXPECT_TRUE(test::waitUntil(
            [&] { return again.authorizationStatus() == CalendarStore::Authorization::denied; },
            20000));
    }
    test::processPostedEvents();
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

namespace {
const QString desktopAloneVariable = QStringLiteral("VELMORA_CALENDAR_DESKTOP_ALONE");
} // namespace

// Alone in a child process: GLib keeps one session connection a process, and what the test
// before made of it on a loaded machine let the closed one go only after more than 20 s.
TEST(EdsCalendarDesktopAlone, FollowsTheDesktopCalendarsThroughTheServer) {
    if (!qEnvironmentVariableIsSet(qPrintable(desktopAloneVariable)))
        GTEST_SKIP() << "runs in its own process, started by "
                        "EdsCalendarStore.FollowsTheDesktopCalendarsThroughTheServer";
    for (const char* program :
         {"/usr/libexec/evolution-source-registry", "/usr/libexec/evolution-calendar-factory"})
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << program;
    // The server's notices come through GLib's main context, which Qt's loop must run.
    ASSERT_TRUE(QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"));

    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // GLib keeps one session connection per process; when this bus ends at the end of
    // the test, that connection must not end the test program with it.
    ASSERT_TRUE(liveSessionConnection())
        << "the closed session connection of an earlier test is still held";

    const QTimeZone zone = QTimeZone::systemTimeZone();
    const auto local = [&](int day, int hour, int minute = 0) {
        return QDateTime(QDate(2026, 12, day), QTime(hour, minute), zone);
    };
    {
        CalendarWriter writer;
        ASSERT_TRUE(writer.isReady()) << writer.error().toStdString();
        // Sunday 20 December 2026, the last day of a Monday-first week.
        ASSERT_TRUE(writer.create("UID:review\r\nSUMMARY:Review\r\nDTSTART:" +
                                  icalUtc(local(20, 11)) + "\r\nDTEND:" + icalUtc(local(20, 12)) +
                                  "\r\nURL:https://meet.google.com/abc-defg-hij\r\n"));
        ASSERT_TRUE(
            writer.create("UID:holiday\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:20261220\r\n"
                          "DTEND;VALUE=DATE:20261221\r\n"));
        // Weekly on Mondays: the 14th and the 21st fall in the fetch window.
        ASSERT_TRUE(
            writer.create("UID:weekly\r\nSUMMARY:Weekly\r\nDTSTART:" + icalUtc(local(7, 14)) +
                          "\r\nDTEND:" + icalUtc(local(7, 14, 30)) + "\r\nRRULE:FREQ=WEEKLY\r\n"));

        PreferenceDomain defaults;
        EdsCalendarStore store(defaults, bus.connect());
        test::ManualScheduler scheduler;
        test::ManualClock clock(local(20, 10).toUTC());
        CalendarController controller(store, defaults, scheduler, clock,
                                      [&] { return LocalCalendar::of(QLocale("de_DE"), zone); });
        EXPECT_EQ(controller.access(), CalendarController::Access::notAsked)
            << "until the user allows it";
        EXPECT_TRUE(controller.span().isEmpty());

        controller.requestAccess();
        ASSERT_TRUE(test::waitUntil(
            [&] { return controller.access() == CalendarController::Access::granted; }));
        EXPECT_EQ(defaults.boolean(EdsCalendarStore::consentKey), true);

        // The events are read off the main thread and come in with a change notice.
        ASSERT_TRUE(test::waitUntil([&] { return controller.span().size() == 4; }, 10000));
        QStringList spanTitles = titles(controller.span());
        spanTitles.sort();
        EXPECT_EQ(spanTitles, QStringList({"Holiday", "Review", "Weekly", "Weekly"}));
        EXPECT_EQ(titles(controller.events()), QStringList({"Holiday", "Review"}))
            << "today's events in event order";
        const QList<CalendarEvent> tomorrow = controller.tomorrow();
        ASSERT_EQ(titles(tomorrow), QStringList{"Weekly"});
        EXPECT_EQ(tomorrow.front().start, local(21, 14).toUTC());
        const QList<CalendarEvent> monday = controller.events(local(14, 12).toUTC());
        ASSERT_EQ(titles(monday), QStringList{"Weekly"});
        EXPECT_NE(monday.front().id, tomorrow.front().id) << "each occurrence has its own id";

        const CalendarEvent holiday = controller.events().front();
        EXPECT_TRUE(holiday.isAllDay);
        EXPECT_EQ(holiday.start, local(20, 0).toUTC());
        EXPECT_EQ(holiday.end, local(21, 0).toUTC());
        EXPECT_EQ(controller.events()[1].joinURL, QUrl("https://meet.google.com/abc-defg-hij"));
        EXPECT_TRUE(holiday.color.isValid());

        // Only the change notice can bring this in: the ticker's scheduler never moves.
        ASSERT_TRUE(writer.remove("review")) << writer.error().toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return controller.span().size() == 3; }, 10000));
        EXPECT_EQ(titles(controller.events()), QStringList{"Holiday"});

        // Consent taken back: nothing is read or kept.
        defaults.set(false, EdsCalendarStore::consentKey);
        controller.refresh(clock.now());
        EXPECT_EQ(controller.access(), CalendarController::Access::denied);
        EXPECT_TRUE(controller.span().isEmpty());
    }
    endAlone();
}

// Where Qt's loop does not run GLib's main context (QT_NO_GLIB), the server's notices never
// arrive: the controller's minute refresh must read the server again. Run in a child
// process of this program with that loop; skipped in a run with GLib's loop.
TEST(EdsCalendarStoreWithoutGlib, TheMinuteRefreshReadsTheServerAgain) {
    if (QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"))
        GTEST_SKIP() << "runs in its own process, started by "
                        "EdsCalendarStore.WithoutGlibChangesComeWithTheMinuteRefresh";
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    ASSERT_TRUE(liveSessionConnection());
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime ten(QDate(2026, 12, 20), QTime(10, 0), zone);
    {
        CalendarWriter writer;
        ASSERT_TRUE(writer.isReady()) << writer.error().toStdString();
        ASSERT_TRUE(writer.create(
            "UID:standup\r\nSUMMARY:Standup\r\nDTSTART:" + icalUtc(ten.addSecs(3600)) +
            "\r\nDTEND:" + icalUtc(ten.addSecs(5400)) + "\r\n"));
        AllowedCalendar calendar(bus.connect(), ten, zone);
        const CalendarController& controller = calendar.controller;
        ASSERT_TRUE(test::waitUntil([&] { return controller.span().size() == 1; }, 30000));

        ASSERT_TRUE(writer.remove("standup")) << writer.error().toStdString();
        calendar.scheduler.advance(std::chrono::seconds(60));
        EXPECT_TRUE(test::waitUntil([&] { return controller.span().isEmpty(); }, 30000))
            << "the minute's refresh read the calendar again";
    }
    endAlone();
}

namespace {

// Runs the tests of `suite` in a child process of this program, with `variable` set.
void runAlone(const QString& suite, const QString& variable,
              const QString& value = QStringLiteral("1"), int timeoutMs = 180000) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, value);
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    test::endsWithTheTest(child);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + suite + ".*"});
    ASSERT_TRUE(child.waitForFinished(timeoutMs))
        << "not done in " << timeoutMs / 1000 << " s:\n"
        << QString::fromUtf8(child.readAll()).toStdString();
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

} // namespace

TEST(EdsCalendarStore, FollowsTheDesktopCalendarsThroughTheServer) {
    runAlone(QStringLiteral("EdsCalendarDesktopAlone"), desktopAloneVariable);
}

TEST(EdsCalendarStore, WithoutGlibChangesComeWithTheMinuteRefresh) {
    runAlone(QStringLiteral("EdsCalendarStoreWithoutGlib"), QStringLiteral("QT_NO_GLIB"));
}

namespace {
const QString slowServerVariable = QStringLiteral("VELMORA_CALENDAR_SLOW_SERVER");
} // namespace

// Alone in a child process: the store's worker reached the slow server, and on a loaded
// machine what it made there held the closed session connection for more than 40 s after
// the store had gone, which the next tests of this process wait for.
TEST(EdsCalendarSlowServerAlone, NeverHoldsUpTheCaller) {
    if (!qEnvironmentVariableIsSet(qPrintable(slowServerVariable)))
        GTEST_SKIP() << "runs in its own process, started by "
                        "EdsCalendarStore.ASlowServerNeverHoldsUpTheCaller";
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    ASSERT_TRUE(liveSessionConnection())
        << "the closed session connection of an earlier test is still held";
    {
        SlowCalendarServer server(bus.address());
        ASSERT_TRUE(server.ownsTheName());
        PreferenceDomain defaults;
        defaults.set(true, EdsCalendarStore::consentKey);
        EdsCalendarStore store(defaults, bus.connect());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        EXPECT_EQ(store.authorizationStatus(), CalendarStore::Authorization::notDetermined)
            << "the consent is not access while the server has not answered";
        EXPECT_TRUE(store.isReaching());
        // The store's worker thread connects and asks first: on a loaded machine that can
        // take longer than the usual five seconds.
        ASSERT_TRUE(test::waitUntil([&] { return server.received() > 0; }, 20000));
        // The server holds the request: reads return what is known, at once.
        const int answered = server.answered();
        EXPECT_TRUE(store.events(now, now.addDays(1)).isEmpty());
        (void)store.authorizationStatus();
        EXPECT_EQ(server.answered(), answered) << "nothing waited for the server";
        // Its late failure is taken in on the main thread.
        EXPECT_TRUE(test::waitUntil(
            [&] { return store.authorizationStatus() == CalendarStore::Authorization::denied; },
            4 * SlowCalendarServer::delayMs));
    }
    endAlone();
}

TEST(EdsCalendarStore, ASlowServerNeverHoldsUpTheCaller) {
    runAlone(QStringLiteral("EdsCalendarSlowServerAlone"), slowServerVariable);
}

namespace {

const QString serverAloneVariable = QStringLiteral("VELMORA_CALENDAR_SERVER_ALONE");

// Service files that start the calendar server's two programs unless `blocked` exists (or,
// for one of them, `blocked` followed by a dot and its bus name): a server that stays away
// once its processes end, until the test lets it start again.
void writeServerServices(const QString& folder, const QString& blocked) {
    const std::pair<const char*, const char*> services[] = {
        {"org.gnome.evolution.dataserver.Sources5", "/usr/libexec/evolution-source-registry"},
        {"org.gnome.evolution.dataserver.Calendar8", "/usr/libexec/evolution-calendar-factory"},
    };
    for (const auto& [name, program] : services) {
        const QString script = folder + '/' + name + ".sh";
        QFile start(script);
        ASSERT_TRUE(start.open(QIODevice::WriteOnly));
        start.write("#!/bin/sh\n[ -e '" + blocked.toUtf8() + "' ] && exit 1\n[ -e '" +
                    blocked.toUtf8() + '.' + name + "' ] && exit 1\nexec " + program + "\n");
        start.close();
        start.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile service(folder + '/' + name + ".service");
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=" + QByteArray(name) + "\nExec=" + script.toUtf8() +
                      "\n");
    }
}

// The processes of the calendar server on the test's bus: the owners of its names (of
// those that start with `prefix`).
QList<uint>
serverProcesses(QDBusConnection bus,
                const QString& prefix = QStringLiteral("org.gnome.evolution.dataserver.")) {
    const QStringList names = bus.interface()->registeredServiceNames().value();
    QList<uint> processes;
    for (const QString& name : names) {
        if (!name.startsWith(prefix)) continue;
        const uint process = bus.interface()->servicePid(name).value();
        if (process != 0 && process != uint(getpid()) && !processes.contains(process))
            processes << process;
    }
    return processes;
}

// How long each of these processes' threads (and this process's own) has waited for a
// processor so far, by process, in ms (from the kernel's counters).
std::map<uint, qint64> processorWaits(const QList<uint>& processes) {
    std::map<uint, qint64> waits;
    waits[0] = test::processorWaitMs(QStringLiteral("/proc/self/task"));
    for (uint process : processes)
        waits[process] = test::processorWaitMs(QStringLiteral("/proc/%1/task").arg(process));
    return waits;
}

// A private session bus on which the calendar server starts when it is called, unless
// `blocked` exists, and a connection of the test's own that watches it.
struct ServerBus {
    QTemporaryDir services;
    const QString blocked = services.filePath(QStringLiteral("blocked"));
    const bool written = (writeServerServices(services.path(), blocked), true);
    test::PrivateBus bus{test::PrivateBus::Kind::session, services.path()};
    QDBusConnection watcher = bus.connect();
};

} // namespace

// The calendar server's processes end while its events are shown: nothing of them stays
// (a Join among them), the calendar reads as unreachable at once, without waiting for the
// minute's refresh; when the server is started again, the events come back by themselves.
TEST(EdsCalendarServerAlone, TheServerGoesAndComesBack) {
    if (!qEnvironmentVariableIsSet(qPrintable(serverAloneVariable)))
        GTEST_SKIP() << "runs in its own process, started by "
                        "EdsCalendarStore.FollowsTheServerGoingAndComingBack";
    ServerBus server;
    ASSERT_TRUE(server.bus.isRunning());
    ASSERT_TRUE(liveSessionConnection());
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime ten(QDate(2026, 12, 20), QTime(10, 0), zone);
    {
        CalendarWriter writer;
        ASSERT_TRUE(writer.isReady()) << writer.error().toStdString();
        ASSERT_TRUE(writer.create(
            "UID:call\r\nSUMMARY:Call\r\nDTSTART:" + icalUtc(ten.addSecs(3600)) + "\r\nDTEND:" +
            icalUtc(ten.addSecs(5400)) + "\r\nURL:https://meet.google.com/abc-defg-hij\r\n"));
        AllowedCalendar calendar(server.bus.connect(), ten, zone);
        const CalendarController& controller = calendar.controller;
        ASSERT_TRUE(test::waitUntil([&] { return controller.events().size() == 1; }, 60000));
        EXPECT_TRUE(controller.events().front().joinURL);
        EXPECT_EQ(controller.access(), CalendarController::Access::granted);

        // The server's processes end, and nothing starts them again.
        QFile(server.blocked).open(QIODevice::WriteOnly);
        const QList<uint> processes = serverProcesses(server.watcher);
        ASSERT_GE(processes.size(), 2) << "the registry and the calendar factory";
        for (uint process : processes)
            ::kill(pid_t(process), SIGKILL);
        ASSERT_TRUE(test::waitUntil([&] { return controller.isUnreachable(); }, 60000))
            << "the scheduler never moved: the server's names told";
        EXPECT_EQ(controller.access(), CalendarController::Access::denied);
        EXPECT_TRUE(controller.events().isEmpty());
        EXPECT_TRUE(controller.span().isEmpty());
        // The minute's refresh finds it still away.
        calendar.scheduler.advance(std::chrono::seconds(60));
        test::processPostedEvents();
        EXPECT_TRUE(controller.span().isEmpty());
        EXPECT_EQ(controller.access(), CalendarController::Access::denied);

        // Someone starts it again (a desktop session, the user). Until its events have been
        // read again, the calendar is never said to be empty.
        QFile::remove(server.blocked);
        server.watcher.interface()->startService(
            QStringLiteral("org.gnome.evolution.dataserver.Sources5"));
        bool saidEmpty = false;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                saidEmpty =
                    saidEmpty || (controller.access() == CalendarController::Access::granted &&
                                  controller.events().isEmpty() && !controller.isReading());
                return controller.events().size() == 1;
            },
            60000))
            << "read again once the server is back";
        EXPECT_FALSE(saidEmpty) << "granted, with nothing read yet and not reading";
        EXPECT_FALSE(controller.isReading());
        EXPECT_EQ(controller.access(), CalendarController::Access::granted);
        EXPECT_FALSE(controller.isUnreachable());
        EXPECT_TRUE(controller.events().front().joinURL);
    }
    endAlone();
}

TEST(EdsCalendarStore, FollowsTheServerGoingAndComingBack) {
    runAlone(QStringLiteral("EdsCalendarServerAlone"), serverAloneVariable);
}

namespace {

const QString restartsVariable = QStringLiteral("VELMORA_CALENDAR_SERVER_RESTARTS");

// The process's open descriptors, each with what it is.
QStringList openDescriptors() {
    QStringList open;
    const QDir folder(QStringLiteral("/proc/self/fd"));
    for (const QString& name : folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        open << name + QStringLiteral(" -> ") + QFile::symLinkTarget(folder.filePath(name));
    return open;
}

int liveThreads() {
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

// A test run alone in a child process, started by `startedBy` with `variable` set to its
// number of rounds: the calendar server of its own bus holds one event, which an allowed
// calendar shows when the test begins.
class ServerWithAShownEvent : public testing::Test {
protected:
    ServerWithAShownEvent(const QString& variable, const char* startedBy)
        : m_variable(variable)
        , m_startedBy(startedBy) {}

    void SetUp() override {
        if (!qEnvironmentVariableIsSet(qPrintable(m_variable)))
            GTEST_SKIP() << "runs in its own process, started by " << m_startedBy;
        rounds = qEnvironmentVariableIntValue(qPrintable(m_variable));
        server.emplace();
        ASSERT_TRUE(server->bus.isRunning());
        ASSERT_TRUE(liveSessionConnection());
        const QTimeZone zone = QTimeZone::systemTimeZone();
        const QDateTime ten(QDate(2026, 12, 20), QTime(10, 0), zone);
        {
            CalendarWriter writer;
            ASSERT_TRUE(writer.isReady()) << writer.error().toStdString();
            ASSERT_TRUE(
                writer.create("UID:call\r\nSUMMARY:Call\r\nDTSTART:" + icalUtc(ten.addSecs(3600)) +
                              "\r\nDTEND:" + icalUtc(ten.addSecs(5400)) + "\r\n"));
        }
        calendar.emplace(server->bus.connect(), ten, zone);
        ASSERT_TRUE(
            test::waitUntil([&] { return calendar->controller.events().size() == 1; }, 60000));
    }
    // The calendar goes before the bus; a test that went to its end ends alone.
    void TearDown() override {
        if (!server) return;
        calendar.reset();
        if (!HasFatalFailure()) endAlone();
    }

    int rounds = 0;
    std::optional<ServerBus> server;
    std::optional<AllowedCalendar> calendar;

private:
    QString m_variable;
    const char* m_startedBy;
};

class EdsCalendarServerRestarts : public ServerWithAShownEvent {
protected:
    EdsCalendarServerRestarts()
        : ServerWithAShownEvent(restartsVariable,
                                "EdsCalendarStore.RestartsOfTheServerLeaveNothingBehind") {}
};

} // namespace

// The calendar server restarts again and again while its events are shown: the store
// follows each restart and leaves nothing behind, neither descriptors nor threads.
TEST_F(EdsCalendarServerRestarts, EachRestartLeavesNoDescriptorBehind) {
    const int restarts = rounds;
    ServerBus& server = *this->server;
    const CalendarController& controller = calendar->controller;
    const auto restart = [&] {
        QFile(server.blocked).open(QIODevice::WriteOnly);
        const QList<uint> processes = serverProcesses(server.watcher);
        ASSERT_GE(processes.size(), 2) << "the registry and the calendar factory";
        for (uint process : processes)
            ::kill(pid_t(process), SIGKILL);
        ASSERT_TRUE(test::waitUntil([&] { return controller.isUnreachable(); }, 60000));
        QFile::remove(server.blocked);
        server.watcher.interface()->startService(
            QStringLiteral("org.gnome.evolution.dataserver.Sources5"));
        ASSERT_TRUE(test::waitUntil([&] { return controller.events().size() == 1; }, 60000))
            << "read again once the server is back";
    };
    // What the first connections make for good (GLib's threads and their contexts).
    for (int i = 0; i < 3; ++i) {
        restart();
        if (HasFatalFailure()) return;
    }
    test::processPostedEvents();
    const QStringList before = openDescriptors();
    const int threads = liveThreads();
    for (int i = 0; i < restarts; ++i) {
        restart();
        if (HasFatalFailure()) return;
    }
    // A call still under way may hold a descriptor for a moment; one left behind stays.
    QStringList after;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            after = openDescriptors();
            return after.size() <= before.size();
        },
        10000))
        << "before:\n"
        << before.join('\n').toStdString() << "\nafter " << restarts << " restarts:\n"
        << after.join('\n').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return liveThreads() <= threads; }, 10000))
        << liveThreads() << " threads after " << restarts << " restarts, " << threads << " before";
}

// Twenty-three restarts take minutes on a busy machine: an entry of its own
// (calendar_restart_leaks).
TEST(EdsCalendarStore, RestartsOfTheServerLeaveNothingBehind) {
    runAlone(QStringLiteral("EdsCalendarServerRestarts"), restartsVariable, QStringLiteral("20"),
             540000);
}

namespace {

const QString restartOrdersVariable = QStringLiteral("VELMORA_CALENDAR_SERVER_RESTART_ORDERS");
const QString registryService = QStringLiteral("org.gnome.evolution.dataserver.Sources5");
const QString factoryService = QStringLiteral("org.gnome.evolution.dataserver.Calendar8");

// The lines of the calendar's log category, from any thread, while it exists.
class CalendarLog {
public:
    CalendarLog() {
        s_current = this;
        m_previous = qInstallMessageHandler(&CalendarLog::handle);
    }
    ~CalendarLog() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList containing(const QString& text) const {
        std::lock_guard lock(m_mutex);
        return m_lines.filter(text);
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        CalendarLog* log = s_current;
        if (!log) return;
        if (QLatin1String(context.category) == QLatin1String("com.tarrow.velmora.Calendar")) {
            std::lock_guard lock(log->m_mutex);
            log->m_lines << text;
        }
        if (log->m_previous) log->m_previous(type, context, text);
    }
    static inline std::atomic<CalendarLog*> s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

class EdsCalendarServerRestartOrders : public ServerWithAShownEvent {
protected:
    EdsCalendarServerRestartOrders()
        : ServerWithAShownEvent(
              restartOrdersVariable,
              "EdsCalendarStore.TheEventsComeBackSoonAfterEachRestartOfTheServer") {}

    // Listening from before the calendar starts.
    CalendarLog log;
};

} // namespace

// The calendar server restarts while its events are shown, its two programs together, one
// after the other in either order, or the calendar factory alone: each time the events are
// back within two seconds of the server answering, without a refresh of the controller's
// (its scheduler never moves). The log says the first going, then counts.
TEST_F(EdsCalendarServerRestartOrders, TheEventsComeBackSoonAfterEachRestart) {
    ServerBus& server = *this->server;
    const CalendarController& controller = calendar->controller;
    const auto block = [&](const QString& service) {
        QFile(server.blocked + '.' + service).open(QIODevice::WriteOnly);
    };
    // Starts the services, all at once, and waits until each has answered. A start that
    // the store's own call began while the service was still blocked may fail: it is
    // asked again.
    const auto start = [&](const QStringList& services) {
        for (const QString& service : services)
            QFile::remove(server.blocked + '.' + service);
        QStringList left = services;
        for (int attempt = 0; attempt < 5 && !left.isEmpty(); ++attempt) {
            std::vector<QDBusPendingCall> calls;
            for (const QString& service : left)
                calls.push_back(server.watcher.interface()->asyncCall(
                    QStringLiteral("StartServiceByName"), service, 0u));
            if (!test::waitUntil(
                    [&] {
                        return std::ranges::all_of(
                            calls, [](const auto& call) { return call.isFinished(); });
                    },
                    30000))
                return false;
            QStringList failed;
            for (std::size_t i = 0; i < calls.size(); ++i)
                if (calls[i].isError()) failed << left[qsizetype(i)];
            left = failed;
        }
        return left.isEmpty();
    };
    // A service the bus does not know of, rather than one that fails to start: only then
    // does the factory start without a registry (it waits for one to come).
    const auto known = [&](const QString& service, bool known) {
        const QString file = server.services.filePath(service + ".service");
        if (known)
            QFile::rename(file + ".hidden", file);
        else
            QFile::rename(file, file + ".hidden");
        const QDBusMessage reloaded =
            server.watcher.interface()->call(QStringLiteral("ReloadConfig"));
        EXPECT_NE(reloaded.type(), QDBusMessage::ErrorMessage)
            << reloaded.errorMessage().toStdString();
    };
    enum class Order { together, registryFirst, factoryFirst, factoryAlone };
    const std::pair<Order, const char*> orders[] = {
        {Order::together, "together"},
        {Order::registryFirst, "the registry first"},
        {Order::factoryFirst, "the factory first"},
        {Order::factoryAlone, "the factory alone"},
    };
    int restarts = 0;
    for (const auto& [order, name] : orders) {
        QStringList late;
        qint64 slowest = 0;
        for (int round = 0; round < rounds; ++round) {
            const bool registryToo = order != Order::factoryAlone;
            if (registryToo) block(registryService);
            block(factoryService);
            // The factory's backends go with it.
            const QList<uint> processes =
                registryToo ? serverProcesses(server.watcher)
                            : serverProcesses(server.watcher, factoryService) +
                                  serverProcesses(
                                      server.watcher,
                                      QStringLiteral("org.gnome.evolution.dataserver.Subprocess"));
            ASSERT_GE(processes.size(), registryToo ? 2 : 1);
            for (uint process : processes)
                ::kill(pid_t(process), SIGKILL);
            ASSERT_TRUE(test::waitUntil([&] { return controller.isUnreachable(); }, 60000))
                << name << ", round " << round;
            ASSERT_TRUE(controller.events().isEmpty());
            // Between the two, the store finds one part of the server and not the other
            // (or the second comes while it asks): a pause of 0 to 0.75 s.
            const auto pause = [&] {
                QThread::msleep(250 * (round % 4));
                test::processPostedEvents();
            };
            switch (order) {
            case Order::together:
                pause();
                ASSERT_TRUE(start({registryService, factoryService}));
                break;
            case Order::registryFirst:
                ASSERT_TRUE(start({registryService}));
                pause();
                ASSERT_TRUE(start({factoryService}));
                break;
            case Order::factoryFirst:
                known(registryService, false);
                ASSERT_TRUE(start({factoryService}));
                pause();
                known(registryService, true);
                ASSERT_TRUE(start({registryService}));
                break;
            case Order::factoryAlone:
                ASSERT_TRUE(start({factoryService}));
                break;
            }
            // The time is the program's own: what the machine's load made this process and
            // the server's wait for a processor meanwhile is taken off (quietly, nothing).
            const std::map<uint, qint64> waitedBefore = processorWaits(serverProcesses(server.watcher));
            QElapsedTimer back;
            back.start();
            ASSERT_TRUE(test::waitUntil([&] { return controller.events().size() == 1; }, 120000))
                << name << ", round " << round << ": never back";
            const qint64 elapsed = back.elapsed();
            qint64 waited = 0;
            for (const auto& [process, ms] : processorWaits(serverProcesses(server.watcher))) {
                const auto before = waitedBefore.find(process);
                waited += ms - (before == waitedBefore.end() ? 0 : before->second);
            }
            const qint64 own = elapsed - waited;
            ++restarts;
            slowest = std::max(slowest, own);
            if (own > 2000)
                late << QStringLiteral("round %1: %2 ms (%3 ms in all, %4 ms waiting for a processor)")
                            .arg(round).arg(own).arg(elapsed).arg(waited);
        }
        std::cout << "restarted " << name << ": back within " << slowest << " ms\n";
        EXPECT_TRUE(late.isEmpty())
            << "restarted " << name << ", back later than 2 s after the server answered:\n"
            << late.join('\n').toStdString();
    }
    const QString went = QStringLiteral("The calendar server went away");
    const QString back = QStringLiteral("The calendar server answers again");
    test::processPostedEvents();
    // Within one period (the scheduler stood still): the first line is said, the rest
    // counted, and said as one line when the period ends.
    EXPECT_EQ(log.containing(went).size(), 1) << "the first going, said at once";
    EXPECT_TRUE(log.containing(back).isEmpty());
    calendar->scheduler.advance(std::chrono::seconds(60));
    const QStringList counted = log.containing(back);
    ASSERT_EQ(counted.size(), 1);
    EXPECT_EQ(counted.front(),
              QStringLiteral("Said %1 more time(s) in 60 s: %2 (%3); %4; its events are "
                             "dropped until it answers again (%5)")
                  .arg(2 * restarts - 1)
                  .arg(back)
                  .arg(restarts)
                  .arg(went)
                  .arg(restarts - 1));
}

// Eighty restarts take minutes: ctest runs this as an entry of its own (calendar_restarts).
TEST(EdsCalendarStore, TheEventsComeBackSoonAfterEachRestartOfTheServer) {
    runAlone(QStringLiteral("EdsCalendarServerRestartOrders"), restartOrdersVariable,
             QStringLiteral("20"), 780000);
}
