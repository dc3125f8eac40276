/*
 * Answers HTTP requests on the loopback interface from a script, and captures log messages for
 * tests. Incoming bytes go to readFrom, which notes each complete request, takes the next answer
 * from the front of the queue and either sends it or parks it in m_held until release(). LogLines
 * works through a process-wide Qt message handler and file-level variables, so only one capture
 * can be active at a time.
 */
#include "lyrics/LyricsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace velmora::test {

LyricsServer::LyricsServer(const Scheduler& scheduler)
    : m_scheduler(scheduler) {
    // Without a port argument the system picks a free one, which origin() reads back.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Sockets live as long as this object, so the pointers in m_held stay valid after a
            // client disconnects.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    });
}

QUrl LyricsServer::origin() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void LyricsServer::readFrom(QTcpSocket* socket) {
    // A request may arrive in pieces, so the unfinished rest is kept on the socket until the next
    // readyRead. A request ends at its blank line; no body is expected.
    QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
    for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
        const QList<QByteArray> head = pending.first(end).split('\n');
        pending.remove(0, end + 4);
        Request request{head.value(0).split(' ').value(1), {}, m_scheduler.now()};
        for (const QByteArray& line : head) {
            // 11 is the length of "user-agent:", and trimmed() also drops the \r left by splitting
            // at \n.
            if (line.toLower().startsWith("user-agent:"))
                request.userAgent = line.mid(11).trimmed();
        }
        requests.push_back(request);
        Answer answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (answer.held)
            m_held.emplace_back(socket, answer);
        else
            send(socket, answer);
    }
    socket->setProperty("pending", pending);
}

void LyricsServer::release() {
    // The list is emptied before anything is sent, so a later release() cannot send the same
    // answers again.
    for (auto& [socket, answer] : std::exchange(m_held, {}))
        send(socket, answer);
}

void LyricsServer::send(QTcpSocket* socket, const Answer& answer) {
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    // Content-Length tells the client where the body ends, as the connection stays open.
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n" +
                  "Content-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body);
}

QByteArray record(const QJsonObject& fields) {
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

QByteArray records(const std::vector<QJsonObject>& list) {
    QJsonArray array;
    for (const QJsonObject& fields : list)
        array.append(fields);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

namespace {
QtMessageHandler previousHandler = nullptr;
LogLines* capturing = nullptr;
const char* capturedCategory = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (capturing && context.category && qstrcmp(context.category, capturedCategory) == 0)
        capturing->lines << message;
    if (previousHandler) previousHandler(type, context, message);
}
} // namespace

LogLines::LogLines(const char* category) {
    capturing = this;
    // Only the pointer is kept, so the category string must outlive this object.
    capturedCategory = category;
    previousHandler = qInstallMessageHandler(handler);
}

LogLines::~LogLines() {
    qInstallMessageHandler(previousHandler);
    capturing = nullptr;
}

} // namespace velmora::test
