// A local HTTP server that stands in for the lyrics service: it answers each request
// with the next scripted answer (404 when none is left) and records what it was asked.
#pragma once

#include "core/Scheduler.h"

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <vector>

class QTcpSocket;

namespace velmora::test {

class LyricsServer final : public QObject {
public:
    struct Answer {
        int status = 404;
        QByteArray body;
        bool held = false; // kept back until release()
    };
    struct Request {
        QByteArray target; // path and query as sent
        QByteArray userAgent;
        Instant at; // the scheduler's time when it arrived
    };

    explicit LyricsServer(const Scheduler& scheduler);

    QUrl origin() const;
    void answer(int status, const QByteArray& body = {}) { answers.push_back({status, body}); }
    // Sends the answers kept back so far.
    void release();

    std::deque<Answer> answers;
    std::vector<Request> requests;

private:
    void readFrom(QTcpSocket* socket);
    static void send(QTcpSocket* socket, const Answer& answer);

    const Scheduler& m_scheduler;
    QTcpServer m_server;
    std::vector<std::pair<QTcpSocket*, Answer>> m_held;
};

// A record of the service as JSON, from the fields a test names.
QByteArray record(const QJsonObject& fields);
QByteArray records(const std::vector<QJsonObject>& list);

// Messages logged under one category while it exists.
class LogLines {
public:
    explicit LogLines(const char* category);
    ~LogLines();
    QStringList lines;
};

} // namespace velmora::test
