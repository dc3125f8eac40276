#include "WebArtwork.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace velmora::adapter {

WebArtwork::Fetch::~Fetch() {
    // The receiver goes first, with the connections that would report the result.
    m_receiver.reset();
    if (auto* reply = qobject_cast<QNetworkReply*>(m_reply.data())) {
        reply->abort();
        reply->deleteLater();
    }
}

WebArtwork::WebArtwork(QNetworkAccessManager* network, std::chrono::milliseconds limit)
    : m_network(network)
    , m_limit(limit) {}

WebArtwork::~WebArtwork() = default;

bool WebArtwork::isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

std::unique_ptr<WebArtwork::Fetch>
WebArtwork::fetch(const QString& address, std::function<void(std::optional<QByteArray>)> done) {
    // The address comes from another program: only web addresses are fetched.
    const QUrl url(address, QUrl::StrictMode);
    if (!isWebAddress(url)) return nullptr;
    if (!m_network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_network = m_ownNetwork.get();
    }
    QNetworkRequest request(url);
    // Redirects only to the same kind of web address (never from https to http).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);

    std::unique_ptr<Fetch> fetch(new Fetch);
    fetch->m_reply = reply;
    fetch->m_receiver = std::make_unique<QObject>();
    QObject* receiver = fetch->m_receiver.get();

    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(m_limit);
    // A body that grows (or announces itself) beyond the limit is not waited for.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply](qint64 received, qint64 total) {
                         if (received > byteLimit || total > byteLimit) reply->abort();
                     });
    QObject::connect(reply, &QNetworkReply::finished, receiver, [reply, done = std::move(done)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool failed = reply->error() != QNetworkReply::NoError || status < 200 ||
                            status > 299 || !isWebAddress(reply->url());
        const QByteArray body = failed ? QByteArray() : reply->read(byteLimit + 1);
        if (failed || body.size() > byteLimit) return done(std::nullopt);
        done(body);
    });
    return fetch;
}

} // namespace velmora::adapter
