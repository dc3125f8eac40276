/*
 * Checks the ways a finished bug report leaves the program: posted over HTTPS to an address
 * derived from the update feed, saved to a file that is then revealed, or announced in a mail. The
 * posting tests talk to a real TLS listener living in the same process, so client and server share
 * one event loop, and sendAndWait() has to keep it turning until the callback has run. The file
 * viewer and URL opener are fakes that record their calls. Saving depends on the home folder,
 * which one test switches for each case and puts back at its end.
 */
#include "fakes/FakeFileViewer.h"
#include "fakes/FakeUrlOpener.h"
#include "settings/BugReport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Paths are joined to VELMORA_SOURCE_DIR, so that variable has to name the checkout for the
// certificate and key to be found.
QByteArray readSourceFile(const QString& relative) {
    QFile file(qEnvironmentVariable("VELMORA_SOURCE_DIR") + '/' + relative);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A one-request-at-a-time HTTPS server on 127.0.0.1 with the test-only certificate of
// tests/settings/; it answers every request with `status` and remembers the requests.
class FeedbackServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        // As many bytes as content-length announced, empty without that header.
        QByteArray body;
    };

    FeedbackServer() {
        const QSslCertificate certificate(readSourceFile("tests/settings/test-only-cert.pem"));
        const QSslKey key(readSourceFile("tests/settings/test-only-key.pem"), QSsl::Rsa);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(key);
        // Set before listen(), so the very first connection already finds the certificate and key.
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Drains the queue: nextPendingConnection() returns null once nothing waits. The cast
            // holds because a QSslServer creates its sockets as QSslSocket.
            while (auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection())) {
                socket->setParent(this);
                connect(socket, &QSslSocket::readyRead, this, [this, socket] { read(socket); });
                // Bytes may have arrived before readyRead was connected; without this call they
                // could sit unread with no further signal to announce them.
                read(socket);
            }
        });
        // Counted when the handshake starts, so a connection that never gets as far as a request
        // is noticed too.
        connect(&m_server, &QSslServer::startedEncryptionHandshake, this,
                [this] { ++connections; });
        // Port 0 lets the system pick a free one; feed() asks for it afterwards.
        m_server.listen(QHostAddress::LocalHost, 0);

        // The client trusts the test certificate, and only in this process.
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        client.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(client);
    }

    QString feed() const {
        return QStringLiteral("https://127.0.0.1:%1/app/updates.xml").arg(m_server.serverPort());
    }

    // Looked up when an answer is written, so a test can change it between two requests.
    int status = 200;
    int connections = 0;
    QList<Request> requests;

private:
    // Runs once for each arrival, since header and body may come in pieces. Until a whole request
    // is there it returns early and leaves the bytes in the socket's buffer for the next call.
    void read(QSslSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // value() gives an empty array where an element is absent, so a malformed request line
        // ends in an empty method or path and not in an assertion.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers[line.left(colon).trimmed().toLower()] =
                    line.mid(colon + 1).trimmed();
        }
        const qsizetype length = request.headers.value("content-length").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With the header ending at 100 and a content-length
        // of 30, nothing is answered before 134 bytes are there.
        if (buffer.size() < end + 4 + length) return;
        request.body = buffer.mid(end + 4, length);
        // The buffer is a reference into m_buffers, so emptying it keeps a later call for this
        // socket from recording the same request twice.
        buffer.clear();
        requests << request;
        socket->write(QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) +
                      QByteArrayLiteral(" X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"));
        // Closes only after the bytes just written have gone out.
        socket->disconnectFromHost();
    }

    QSslServer m_server;
    QHash<QSslSocket*, QByteArray> m_buffers;
};

// Gives none when no answer came in time. An empty optional equals neither true nor false, so a
// timeout fails the callers' comparisons whichever result they expect.
std::optional<bool> sendAndWait(const QString& report, const QString& feed) {
    std::optional<bool> result;
    BugReport::send(
        report, [&](bool sent) { result = sent; }, feed);
    test::waitUntil([&] { return result.has_value(); }, 15000);
    return result;
}

} // namespace

TEST(BugReportDelivery, FeedbackAddressComesFromAnHttpsFeed) {
    struct Case {
        const char* feed;
        const char* address; // nullptr: none
    };
    const Case cases[] = {
        {"https://updates.example.com/app/updates.xml", "https://updates.example.com/app/feedback"},
        {"https://example.com:8443/a/b/feed.xml?x=1", "https://example.com:8443/a/b/feedback"},
        {"https://example.com/feed.xml", "https://example.com/feedback"},
        {"http://example.com/app/updates.xml", nullptr},
        {"HTTPS://example.com/app/updates.xml", nullptr},
        {"ftp://example.com/updates.xml", nullptr},
        {"", nullptr},
        {"not a url", nullptr},
    };
    for (const Case& c : cases) {
        const auto address = BugReport::feedbackAddress(QString::fromUtf8(c.feed));
        if (!c.address) {
            EXPECT_FALSE(address) << c.feed;
            continue;
        }
        ASSERT_TRUE(address) << c.feed;
        EXPECT_EQ(address->toString(), QString::fromUtf8(c.address)) << c.feed;
    }
}

// The ü takes two bytes in UTF-8, so a body length counted in characters would lose the last byte
// here.
TEST(BugReportDelivery, HttpsPostCarriesTheHeadersAndBodyAndOnly200Counts) {
    FeedbackServer server;
    const QString report = QStringLiteral("Velmora bug report\nnote with ü\n");
    EXPECT_EQ(sendAndWait(report, server.feed()), true);
    ASSERT_EQ(server.requests.size(), 1);
    const FeedbackServer::Request& request = server.requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/app/feedback");
    EXPECT_EQ(request.headers.value("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(request.headers.value("x-velmora"), BugReport::version().toUtf8());
    EXPECT_EQ(request.body, report.toUtf8());

    // 204 and 201 are successes in HTTP, yet only 200 tells the caller that the report arrived.
    for (int status : {500, 204, 201}) {
        server.status = status;
        EXPECT_EQ(sendAndWait(report, server.feed()), false) << status;
    }
    // One request from the first send and one for each status: a refused report is not tried
    // again.
    EXPECT_EQ(server.requests.size(), 4);
}

TEST(BugReportDelivery, WithoutAUsableFeedNothingIsSent) {
    FeedbackServer server;
    // Keeps the listening server's port, so an attempt to use the plain address would reach it and
    // be counted.
    const QString httpFeed =
        server.feed().replace(QStringLiteral("https:"), QStringLiteral("http:"));
    for (const QString& feed : {QString(), httpFeed}) {
        std::optional<bool> result;
        BugReport::send(
            QStringLiteral("report"), [&](bool sent) { result = sent; }, feed);
        EXPECT_EQ(result, false) << feed.toStdString(); // at once
    }
    // Gives a connection begun by send() the chance to show up before the count is read.
    test::processPostedEvents();
    EXPECT_EQ(server.connections, 0);
    // The build's own feed is empty here, so the default sends nothing either.
    EXPECT_EQ(BugReport::updateFeed(), QString());
}

TEST(BugReportDelivery, BodyIsCappedInsideTheLogNeverInTheHeaderOrNote) {
    const QString head = QStringLiteral("Velmora bug report\n====\n\nWhat happened\n---\n");
    const QString logHeading = QStringLiteral("\nLog (Velmora's own, last 3h)\n---\n");

    // A short report goes as it is, multi-byte characters counted as characters.
    const QString accents = head + QString(300'000, QChar(0x00E9)) + logHeading + "end";
    EXPECT_EQ(BugReport::body(accents), accents.toUtf8());
    // 300,000 é are 600,000 bytes, over the limit as bytes but not as characters, and the report
    // still goes out whole.
    EXPECT_GT(BugReport::body(accents).size(), BugReport::bodyLimit);

    // A long log loses its beginning.
    const QString longLog = head + "note" + logHeading + "old" + QString(500'000, 'l') + "newest";
    const QString sent = QString::fromUtf8(BugReport::body(longLog));
    EXPECT_EQ(sent.size(), BugReport::bodyLimit);
    // The l's follow the heading directly: "old" is gone, so the cut is made just behind the
    // heading and not at the start of the report.
    EXPECT_TRUE(sent.startsWith(head + "note" + logHeading + "llll"));
    EXPECT_TRUE(sent.endsWith("newest"));

    // A huge note keeps everything before the log; the log gives way.
    const QString hugeNote = QString(450'000, 'n');
    const QString noteReport = head + hugeNote + logHeading + "the log";
    const QString noteSent = QString::fromUtf8(BugReport::body(noteReport));
    // The heading stays even when not one character of the log is left under it.
    EXPECT_EQ(noteSent, head + hugeNote + logHeading);

    // An emoji (two UTF-16 units, one character) is never cut in half.
    const QString emoji =
        head + logHeading + QString::fromUtf8("\xF0\x9F\x90\x9B").repeated(250'000);
    const QByteArray emojiBody = BugReport::body(emoji);
    EXPECT_TRUE(emojiBody.endsWith("\xF0\x9F\x90\x9B"));
    // A sequence cut in half would decode to a replacement character and encode to other bytes, so
    // an unchanged round trip proves the body valid UTF-8.
    EXPECT_EQ(QString::fromUtf8(emojiBody).toUtf8(), emojiBody);
}

TEST(BugReportDelivery, SavingWritesTheFileAndShowsIt) {
    QTemporaryDir dir;
    test::FakeFileViewer viewer;
    const QString report = QStringLiteral("report ✓\n");
    const QString name = BugReport::suggestedFileName(QDateTime::currentDateTimeUtc().date());
    EXPECT_EQ(BugReport::suggestedFileName(QDate(2025, 1, 31)), "Velmora report 2025-01-31.txt");

    QString suggested;
    const QString target = dir.filePath("report.txt");
    // The result has two layers: an error text when writing failed, otherwise an optional path
    // that is empty when the user cancelled. The chooser receives the suggested path and returns
    // the one to write.
    const auto saved = BugReport::save(
        report,
        [&](const QString& path) {
            suggested = path;
            return target;
        },
        viewer);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, target);
    EXPECT_EQ(suggested, QDir::home().filePath(name)) << "this HOME has no Desktop folder";
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), report.toUtf8());
    ASSERT_EQ(viewer.revealed.size(), 1u);
    EXPECT_EQ(viewer.revealed[0], QList<QUrl>{QUrl::fromLocalFile(target)});
    bool heard = false;
    BugReport::save(
        report, [&](const QString&) { return target; }, viewer, [&](bool shown) { heard = shown; });
    ASSERT_EQ(viewer.pendingShown.size(), 2u);
    // The fake holds each answer back until the test gives it. Index 1 belongs to the second save,
    // the one that passed a callback.
    viewer.pendingShown[1](true);
    EXPECT_TRUE(heard) << "the file manager's answer reaches the caller";

    // Cancelled: none. A place that cannot be written (inside a file, which even root
    // cannot do): why, which is no cancel. Nothing shown either way, the file saved before
    // untouched.
    const auto cancelled = BugReport::save(report, [](const QString&) { return QString(); }, viewer);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, std::nullopt);
    const auto failed =
        BugReport::save(report, [&](const QString&) { return target + "/r.txt"; }, viewer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), qt_error_string(ENOTDIR));
    EXPECT_EQ(viewer.revealed.size(), 2u);
    QFile again(target);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), report.toUtf8());
}

// The dialog opens in the desktop folder the user's folder settings name when it is
// there, and in the home folder otherwise, never in the folder the app was started from.
TEST(BugReportDelivery, SavingStartsInTheDesktopFolderOrHome) {
    struct Case {
        const char* desktopSetting; // XDG_DESKTOP_DIR in user-dirs.dirs, none when null
        QStringList folders;        // made under HOME
        QString expected;           // relative to HOME
    };
    // A folder named by the setting wins over "Desktop". If it does not exist, home is used even
    // though "Desktop" is there, and a setting of "$HOME/" alone leads to home as well.
    const Case cases[] = {
        {nullptr, {}, "."},
        {nullptr, {"Desktop"}, "Desktop"},
        {"$HOME/Schreibtisch", {"Schreibtisch", "Desktop"}, "Schreibtisch"},
        {"$HOME/Schreibtisch", {"Desktop"}, "."},
        {"$HOME/", {"Desktop"}, "."},
    };
    const QString name = BugReport::suggestedFileName(QDateTime::currentDateTimeUtc().date());
    const QString testHome = test::home();
    for (const Case& c : cases) {
        QTemporaryDir home;
        test::useHome(home.path());
        for (const QString& folder : c.folders)
            ASSERT_TRUE(QDir(home.path()).mkpath(folder));
        if (c.desktopSetting) {
            // QFile creates no parent folders, so .config must already exist once useHome() has
            // returned.
            QFile dirs(home.filePath(".config/user-dirs.dirs"));
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write(QByteArray("XDG_DESKTOP_DIR=\"") + c.desktopSetting + "\"\n");
        }
        QString suggested;
        test::FakeFileViewer viewer;
        BugReport::save(
            "report",
            [&](const QString& path) {
                suggested = path;
                // An empty path counts as a cancel, so nothing is written and only the suggestion
                // matters.
                return QString();
            },
            viewer);
        EXPECT_EQ(QFileInfo(suggested).absolutePath(),
                  QFileInfo(QDir(home.path()).filePath(c.expected)).absoluteFilePath())
            << (c.desktopSetting ? c.desktopSetting : "no setting") << " "
            << c.folders.join(',').toStdString();
        EXPECT_EQ(QFileInfo(suggested).fileName(), name);
    }
    // Without this, later tests would run with a home folder that its QTemporaryDir has already
    // deleted.
    test::useHome(testHome);
}

TEST(BugReportDelivery, MailAsksForTheReportFile) {
    const QString subject = "Velmora " + BugReport::version() + " \u2014 bug report";
    struct Case {
        std::optional<QString> saved;
        QString body;
    };
    const Case cases[] = {
        {std::nullopt, "Please attach the report file\n\nWhat happened:\n"},
        {QStringLiteral("/home/me/Desktop/Velmora report 2025-01-31.txt"),
         "Please attach the report file:\n/home/me/Desktop/Velmora report 2025-01-31.txt\n\n"
         "What happened:\n"},
        {QStringLiteral("/tmp/a&b=c#d+e.txt"),
         "Please attach the report file:\n/tmp/a&b=c#d+e.txt\n\nWhat happened:\n"},
    };
    for (const Case& c : cases) {
        const QUrl url = BugReport::mailURL(c.saved);
        EXPECT_EQ(url.scheme(), "mailto");
        EXPECT_EQ(url.path(), "support@tarrow.com");
        const QUrlQuery query(url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        // The path "/tmp/a&b=c#d+e.txt" makes this count matter: an unescaped & would start a
        // third item, and an unescaped # would end the query.
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0].first, "subject");
        EXPECT_EQ(items[0].second, subject);
        EXPECT_EQ(items[1].first, "body");
        EXPECT_EQ(items[1].second, c.body);
    }
    test::FakeUrlOpener opener;
    EXPECT_TRUE(BugReport::mail(std::nullopt, opener));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], BugReport::mailURL(std::nullopt));
    opener.opens = false;
    // The opener's answer is passed on, so a caller can tell that no mail program took the
    // address.
    EXPECT_FALSE(BugReport::mail(std::nullopt, opener)) << "nothing opened it";
}
