// Artwork from web addresses, as browsers and streaming players give it in
// "mpris:artUrl". Only http and https addresses are fetched; redirects go only to the
// same kind of address (never from https to http); a body beyond byteLimit, or one that
// has not arrived within the time limit, is given up. Nothing is logged: the address
// may carry a player's access token.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QUrl;

namespace velmora::adapter {

class WebArtwork final {
public:
    static constexpr qint64 byteLimit = 8 * 1024 * 1024;
    static constexpr std::chrono::milliseconds timeLimit{15000};

    // One fetch under way. Destroying it ends the fetch: its `done` is not called then.
    class Fetch final {
    public:
        ~Fetch();
        Fetch(const Fetch&) = delete;
        Fetch& operator=(const Fetch&) = delete;

    private:
        friend class WebArtwork;
        Fetch() = default;
        QPointer<QObject> m_reply;
        std::unique_ptr<QObject> m_receiver; // the context of the reply's connections
    };

    // Fetches through `network`, or through a manager of its own made on first use.
    explicit WebArtwork(QNetworkAccessManager* network = nullptr,
                        std::chrono::milliseconds limit = timeLimit);
    ~WebArtwork();
    WebArtwork(const WebArtwork&) = delete;
    WebArtwork& operator=(const WebArtwork&) = delete;

    // An http or https address with a host.
    static bool isWebAddress(const QUrl& url);

    // Starts fetching `address`; `done` gets the body of a successful (2xx) answer, or
    // none for any failure. None (and no call of `done`) for an address that is not a
    // web address.
    std::unique_ptr<Fetch> fetch(const QString& address,
                                 std::function<void(std::optional<QByteArray>)> done);

private:
    QNetworkAccessManager* m_network;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    std::chrono::milliseconds m_limit;
};

} // namespace velmora::adapter
