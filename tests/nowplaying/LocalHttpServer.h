// A web server on the loopback interface that answers each path as the test says: a
// status, a body and a redirect target, or no answer until released. With `tls` it
// speaks https with the test-only certificate of tests/settings/, which the clients of
// this process then trust.
#pragma once

#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace velmora::test {

class LocalHttpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool hang = false;  // no answer until release()
        QString location{}; // sent as the Location header when set
    };

    explicit LocalHttpServer(bool tls = false);
    ~LocalHttpServer();

    QString url(const QString& path) const;
    // Sends the answers held back so far (to the clients still connected).
    void release();

    std::map<QString, Answer> answers;
    QStringList requests;

private:
    void serve(QTcpSocket* socket);
    static void send(QTcpSocket* socket, const Answer& answer);

    bool m_tls;
    std::unique_ptr<QTcpServer> m_server;
    std::map<QTcpSocket*, QByteArray> m_pending;
    std::vector<std::pair<QPointer<QTcpSocket>, Answer>> m_held;
};

} // namespace velmora::test
