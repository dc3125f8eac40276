/*
 * Checks how a request to show files travels: first to a file manager over D-Bus, and otherwise to
 * a function that opens the containing folders. Each test starts its own bus daemon, so the
 * desktop's real file manager is not involved. FakeFileManager records what arrives over the bus,
 * Opened records the folders tried and decides whether opening works, and Shown holds the final
 * answer to the caller. The answers arrive through the event loop, so the tests wait for them
 * before comparing.
 */
#include "platform/linux/FreedesktopFileViewer.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A private session bus for one test.
class FileViewerBus {
public:
    // The daemon prints its address on standard output, and the connection can be made only after
    // that line is read; hence the pointer, filled in last. Without --nofork the daemon would
    // leave this process, and killing it would no longer stop the bus.
    FileViewerBus() {
        test::endsWithTheTest(m_daemon);
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        m_daemon.waitForReadyRead(30000);
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_name));
    }
    // Qt keeps connections by name, and each test uses the same one. Without this disconnect, the
    // next test's connectToBus would get the old connection back and not one to its own daemon.
    ~FileViewerBus() {
        QDBusConnection::disconnectFromBus(m_name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    QDBusConnection& connection() { return *m_bus; }

private:
    QString m_name = QStringLiteral("velmora-test-bus");
    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_bus;
};

// The class info sets the interface name under which the slots are exported; without it Qt would
// make one up from the class name and calls to FileManager1 would not match.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public Q_SLOTS:
    // Qt sends an empty reply even for a void slot, so the caller can tell that the call was
    // handled.
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

// The viewer's calls end when the bus answers, which may be after a test that failed
// has gone: what they record is kept where such a late answer still finds it.
struct Opened {
    struct Record {
        std::vector<QUrl> folders;
        bool opens = true;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();
    // References into the shared record, so it must stay declared before them: members are
    // initialised in the order of declaration.
    std::vector<QUrl>& folders = record->folders;
    bool& opens = record->opens;
    std::function<bool(const QUrl&)> recorder() {
        // Captures a copy of the shared pointer and not `this`, so each recorder keeps the record
        // alive by itself.
        return [record = record](const QUrl& url) {
            record->folders.push_back(url);
            return record->opens;
        };
    }
};

// What a reveal tells its caller.
struct Shown {
    // An empty optional means no answer yet, which the tests must tell apart from an answer of
    // false.
    std::shared_ptr<std::optional<bool>> record = std::make_shared<std::optional<bool>>();
    std::optional<bool>& answer = *record;
    std::function<void(bool)> recorder() {
        return [record = record](bool shown) { *record = shown; };
    }
};

// Two items share a folder and the third has its own, so opening folders gives two and not three.
// The space in the first name shows whether the URIs are percent-encoded.
const QList<QUrl> items{QUrl::fromLocalFile("/home/u/a b.txt"), QUrl::fromLocalFile("/home/u/c"),
                        QUrl::fromLocalFile("/srv/d")};

TEST(FreedesktopFileViewerTest, AsksTheFileManagerToShowTheItems) {
    FileViewerBus bus;
    ASSERT_TRUE(bus.connection().isConnected());
    FakeFileManager manager;
    // The object is registered before the service name is claimed, so whoever sees the name also
    // finds the object.
    ASSERT_TRUE(bus.connection().registerObject("/org/freedesktop/FileManager1", &manager,
                                                QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.connection().registerService("org.freedesktop.FileManager1"));
    Opened opened;
    FreedesktopFileViewer viewer(bus.connection(), opened.recorder());
    Shown shown;
    viewer.activateFileViewerSelecting(items, shown.recorder());
    ASSERT_TRUE(test::waitUntil([&] { return !manager.shown.isEmpty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return shown.answer.has_value(); }));
    EXPECT_EQ(shown.answer, true);
    EXPECT_EQ(manager.shown[0],
              QStringList({"file:///home/u/a%20b.txt", "file:///home/u/c", "file:///srv/d"}));
    // Lets anything still queued run first, so that a late opening of folders would be caught
    // below.
    test::processPostedEvents();
    EXPECT_TRUE(opened.folders.empty());
}

TEST(FreedesktopFileViewerTest, OpensTheFoldersWhenNoFileManagerAnswers) {
    FileViewerBus bus;
    Opened opened;
    FreedesktopFileViewer viewer(bus.connection(), opened.recorder());
    Shown shown;
    viewer.activateFileViewerSelecting(items, shown.recorder());
    ASSERT_TRUE(test::waitUntil([&] { return shown.answer.has_value(); }));
    EXPECT_EQ(opened.folders,
              (std::vector<QUrl>{QUrl::fromLocalFile("/home/u"), QUrl::fromLocalFile("/srv")}));
    EXPECT_EQ(shown.answer, true);

    // This connection was never opened. The folders are compared straight after the call, without
    // waiting, so they must be opened within it. The URL with a host names no local folder and
    // adds nothing: only /x is left.
    Opened withoutBus;
    FreedesktopFileViewer offline(QDBusConnection(QStringLiteral("not-connected")),
                                  withoutBus.recorder());
    offline.activateFileViewerSelecting({QUrl::fromLocalFile("/x/y"), QUrl("file://server/z")});
    EXPECT_EQ(withoutBus.folders, std::vector<QUrl>{QUrl::fromLocalFile("/x")});
}

// Neither a file manager nor a folder handler: the caller hears that nothing showed.
TEST(FreedesktopFileViewerTest, SaysSoWhenNothingCouldShowTheItems) {
    FileViewerBus bus;
    Opened opened;
    opened.opens = false;
    FreedesktopFileViewer viewer(bus.connection(), opened.recorder());
    Shown shown;
    viewer.activateFileViewerSelecting(items, shown.recorder());
    ASSERT_TRUE(test::waitUntil([&] { return shown.answer.has_value(); }));
    EXPECT_EQ(shown.answer, false);

    Shown offlineShown;
    FreedesktopFileViewer offline(QDBusConnection(QStringLiteral("not-connected")),
                                  opened.recorder());
    offline.activateFileViewerSelecting(items, offlineShown.recorder());
    // Even with no bus to wait for, the callback must not run inside the call itself; it comes
    // once posted events are processed.
    EXPECT_FALSE(offlineShown.answer) << "the answer comes later";
    test::processPostedEvents();
    EXPECT_EQ(offlineShown.answer, false);
}

} // namespace

#include "FreedesktopFileViewerTests.moc"
