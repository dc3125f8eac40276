/*
 * Sends web requests through a Qt network access manager and reports each outcome as a WebAnswer.
 * send() starts a reply and hooks up its signals; success, error, timeout and abort all end in the
 * reply's finished signal, where the answer is put together and passed to `done`. The transfer
 * handed back serves only to abort: dropping it does not stop the request. A byte limit is watched
 * during the download, and a flag shared by the two handlers tells the last one that it was
 * passed.
 */
#include "QtWebTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace velmora {

namespace {

// Answers carry Qt's raw error number in `code`, so the numbers WebAnswer names must equal Qt's;
// if they differ, the build stops.
static_assert(WebAnswer::connectionClosedCode == QNetworkReply::RemoteHostClosedError);
static_assert(WebAnswer::temporaryCode == QNetworkReply::TemporaryNetworkFailureError);
static_assert(WebAnswer::unknownCode == QNetworkReply::UnknownNetworkError);

// Errors without a case of their own become `other`. A 404, which Qt reports as
// ContentNotFoundError, is one of them; its HTTP status is still in the answer.
WebAnswer::Failure failureOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::NoError:
        return WebAnswer::Failure::none;
    case QNetworkReply::OperationCanceledError:
        return WebAnswer::Failure::aborted;
    case QNetworkReply::TimeoutError:
        return WebAnswer::Failure::timedOut;
    case QNetworkReply::RemoteHostClosedError:
        return WebAnswer::Failure::connectionClosed;
    case QNetworkReply::TemporaryNetworkFailureError:
        return WebAnswer::Failure::temporary;
    default:
        return WebAnswer::Failure::other;
    }
}

class QtTransfer final : public WebTransfer {
public:
    explicit QtTransfer(QNetworkReply* reply)
        : m_reply(reply) {}
    void abort() override {
        if (m_reply) m_reply->abort();
    }

private:
    // Becomes null once the reply is deleted, so a late abort() does nothing.
    QPointer<QNetworkReply> m_reply;
};

class QtWebTransport final : public WebTransport {
public:
    std::shared_ptr<WebTransfer> send(const WebRequest& request,
                                      std::function<void(WebAnswer)> done) override {
        QNetworkRequest r(request.url);
        for (const auto& [name, value] : request.headers) r.setRawHeader(name, value);
        if (request.transferTimeout.count() > 0)
            r.setTransferTimeout(int(request.transferTimeout.count()));
        QNetworkReply* reply = request.method == "POST"  ? m_network.post(r, request.body)
                               : request.method == "GET" ? m_network.get(r)
                                                         : m_network.sendCustomRequest(
                                                               r, request.method, request.body);
        // On the heap, since both handlers run on after send() has returned.
        auto oversized = std::make_shared<bool>(false);
        if (request.byteLimit >= 0)
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                             [reply, oversized, limit = request.byteLimit](qint64 received,
                                                                           qint64 total) {
                                 // Qt gives a total of -1 while the length is unknown, and then
                                 // only the received bytes count. With a limit of 1000, an
                                 // announced total of 5000 stops the transfer at the first report;
                                 // without a total it stops once more than 1000 bytes are in.
                                 if (received <= limit && total <= limit) return;
                                 *oversized = true;
                                 // The flag is set first because abort() leads to the finished
                                 // handler, which reads it.
                                 reply->abort();
                             });
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [reply, oversized, done = std::move(done)] {
                             // Deleted later, not at once, as the reply is still emitting its
                             // signal.
                             reply->deleteLater();
                             WebAnswer answer;
                             answer.failure = failureOf(reply->error());
                             answer.code = int(reply->error());
                             const QVariant status =
                                 reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                             // Absent when no HTTP response arrived; the answer then keeps its
                             // default status.
                             if (status.isValid()) answer.status = status.toInt();
                             answer.url = reply->url();
                             // Past the limit, even when all had come before the abort.
                             answer.oversized = *oversized;
                             // An oversized answer counts as aborted whatever Qt reported, and its
                             // body stays empty. An aborted reply is closed and cannot be read.
                             if (answer.oversized)
                                 answer.failure = WebAnswer::Failure::aborted;
                             else if (reply->isOpen())
                                 answer.body = reply->readAll();
                             done(std::move(answer));
                         });
        return std::make_shared<QtTransfer>(reply);
    }

private:
    QNetworkAccessManager m_network;
};

} // namespace

std::unique_ptr<WebTransport> makeQtWebTransport() {
    return std::make_unique<QtWebTransport>();
}

WebTransport& qtWebTransport() {
    // Never destroyed: replies still under way at exit would outlive their manager.
    static QtWebTransport* transport = new QtWebTransport;
    return *transport;
}

} // namespace velmora
