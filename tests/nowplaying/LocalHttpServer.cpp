#include "nowplaying/LocalHttpServer.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>

namespace velmora::test {

namespace {

QByteArray sourceFile(const QString& relative) {
    QFile file(qEnvironmentVariable("VELMORA_SOURCE_DIR") + u'/' + relative);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

LocalHttpServer::LocalHttpServer(bool tls)
    : m_tls(tls) {
    if (!m_tls) {
        m_server = std::make_unique<QTcpServer>();
    } else {
        // Kept under its own type until it is configured, since QTcpServer has no TLS settings.
        auto server = std::make_unique<QSslServer>();
        const QSslCertificate certificate(
            sourceFile(QStringLiteral("tests/settings/test-only-cert.pem")));
        const QSslKey key(sourceFile(QStringLiteral("tests/settings/test-only-key.pem")),
                          QSsl::Rsa);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(key);
        server->setSslConfiguration(config);
        m_server = std::move(server);
        // The default is shared by the whole process and read when a socket is made, so clients
        // must be created after the server.
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        client.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(client);
    }
    // No port is given, so the system picks a free one, which url() then reports.
    m_server->listen(QHostAddress::LocalHost);
    // A secure server hands out its connections once the handshake is done.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(),
                     [this] {
                         while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                             QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                              [this, socket] { serve(socket); });
                             // Bytes may have arrived before readyRead was connected, and no
                             // further signal would announce them.
                             serve(socket);
                         }
                     });
}

LocalHttpServer::~LocalHttpServer() = default;

QString LocalHttpServer::url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_server->serverPort())
        .arg(path);
}

void LocalHttpServer::release() {
    // The list is emptied first, so each held answer is sent at most once.
    for (auto& [socket, answer] : std::exchange(m_held, {})) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) send(socket, answer);
    }
}

void LocalHttpServer::serve(QTcpSocket* socket) {
    QByteArray& request = m_pending[socket];
    request += socket->readAll();
    // A request may come in pieces; the rest is awaited.
    if (!request.contains("\r\n\r\n")) return;
    // "GET /a HTTP/1.1" gives "/a".
    const QString path = QString::fromLatin1(request.split(' ').value(1));
    request.clear();
    requests << path;
    const Answer answer = answers.count(path) ? answers[path] : Answer{404, "missing"};
    if (answer.hang) {
        m_held.emplace_back(socket, answer);
        return;
    }
    send(socket, answer);
}

void LocalHttpServer::send(QTcpSocket* socket, const Answer& answer) {
    QByteArray head = QStringLiteral("HTTP/1.1 %1 X\r\nContent-Length: %2\r\nConnection: close\r\n")
                          .arg(answer.status)
                          .arg(answer.body.size())
                          .toLatin1();
    if (!answer.location.isEmpty()) head += "Location: " + answer.location.toLatin1() + "\r\n";
    socket->write(head + "\r\n");
    socket->write(answer.body);
    // Closes only after the written bytes have gone out.
    socket->disconnectFromHost();
}

} // namespace velmora::test
