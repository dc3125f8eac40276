#include "app/SingleInstance.h"

#include "core/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace velmora {

namespace {

constexpr QByteArrayView reopenRequest = "reopen\n";
constexpr int connectTimeoutMs = 1000;

QString socketPath(const QString& name) {
    if (QDir::isAbsolutePath(name)) return name;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + u'/' + name;
}

} // namespace

SingleInstance::SingleInstance(QString name)
    : m_name(socketPath(name)) {}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close(); // removes the socket file this process bound
}

bool SingleInstance::claim() {
    {
        QLocalSocket other;
        other.connectToServer(m_name);
        if (other.waitForConnected(connectTimeoutMs)) {
            other.write(reopenRequest.data(), reopenRequest.size());
            other.waitForBytesWritten(connectTimeoutMs);
            other.disconnectFromServer();
            qCInfo(lcApp) << "Velmora is already running; asked it to reopen";
            return false;
        }
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nothing answered, so a file left there is stale (a crashed instance).
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            qCWarning(lcApp) << "Couldn't listen for later launches:" << m_server->errorString();
            return true;
        }
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                while (peer->canReadLine()) {
                    if (peer->readLine() != reopenRequest.toByteArray()) continue;
                    qCInfo(lcApp) << "A later launch asked to reopen";
                    if (onReopen) onReopen();
                }
                if (peer->bytesAvailable() > 64) peer->abort();
            });
        }
    });
    return true;
}

} // namespace velmora
