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
    FileViewerBus() {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        m_daemon.waitForReadyRead(5000);
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_name));
    }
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

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

struct Opened {
    std::vector<QUrl> folders;
    std::function<void(const QUrl&)> recorder() {
        return [this](const QUrl& url) { folders.push_back(url); };
    }
};

const QList<QUrl> items{QUrl::fromLocalFile("/home/u/a b.txt"), QUrl::fromLocalFile("/home/u/c"),
                        QUrl::fromLocalFile("/srv/d")};

TEST(FreedesktopFileViewerTest, AsksTheFileManagerToShowTheItems) {
    FileViewerBus bus;
    ASSERT_TRUE(bus.connection().isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(bus.connection().registerObject("/org/freedesktop/FileManager1", &manager,
                                                QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.connection().registerService("org.freedesktop.FileManager1"));
    Opened opened;
    FreedesktopFileViewer viewer(bus.connection(), opened.recorder());
    viewer.activateFileViewerSelecting(items);
    ASSERT_TRUE(test::waitUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown[0],
              QStringList({"file:///home/u/a%20b.txt", "file:///home/u/c", "file:///srv/d"}));
    test::processPostedEvents();
    EXPECT_TRUE(opened.folders.empty());
}

TEST(FreedesktopFileViewerTest, OpensTheFoldersWhenNoFileManagerAnswers) {
    FileViewerBus bus;
    Opened opened;
    FreedesktopFileViewer viewer(bus.connection(), opened.recorder());
    viewer.activateFileViewerSelecting(items);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.folders.empty(); }));
    EXPECT_EQ(opened.folders,
              (std::vector<QUrl>{QUrl::fromLocalFile("/home/u"), QUrl::fromLocalFile("/srv")}));

    Opened withoutBus;
    FreedesktopFileViewer offline(QDBusConnection(QStringLiteral("not-connected")),
                                  withoutBus.recorder());
    offline.activateFileViewerSelecting({QUrl::fromLocalFile("/x/y"), QUrl("file://server/z")});
    EXPECT_EQ(withoutBus.folders, std::vector<QUrl>{QUrl::fromLocalFile("/x")});
}

} // namespace

#include "FreedesktopFileViewerTests.moc"
