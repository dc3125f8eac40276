// Requests to web servers (HTTP and HTTPS): the lyrics lookups, the players' artwork and
// the bug reports. Qt's network library does the work in a module of our own
// (velmora-web.so, beside the program) that the first request loads, so that a start
// which fetches nothing keeps that library and its Kerberos and proxy companions out
// of memory.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

struct WebRequest {
    QUrl url;
    QByteArray method = "GET"; // "GET" or "POST"
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body; // what a POST sends
    // A transfer that receives nothing for this long ends as timed out; 0: never.
    std::chrono::milliseconds transferTimeout{0};
    // A transfer whose answer is known to be larger is aborted (`oversized`); -1: none.
    qint64 byteLimit = -1;
};

struct WebAnswer {
    enum class Failure {
        none,
        aborted,          // ended by WebTransfer::abort(), or past the byte limit
        timedOut,         // nothing received for the transfer time-out
        connectionClosed, // the server closed the connection under the transfer
        temporary,        // the network went away for a moment
        other,
    };
    // The network layer's own error numbers (Qt's) of some failures.
    static constexpr int connectionClosedCode = 2;
    static constexpr int temporaryCode = 7;
    static constexpr int unknownCode = 99;

    Failure failure = Failure::none;
    int code = 0;              // the network layer's own error number; 0 when none
    std::optional<int> status; // the HTTP status, when a server answered
    QUrl url;                  // where the answer came from, after redirects
    QByteArray body;
    bool oversized = false;
};

// A transfer under way. Aborting one that has ended does nothing.
class WebTransfer {
public:
    virtual ~WebTransfer() = default;
    virtual void abort() = 0;
};

class WebTransport {
public:
    virtual ~WebTransport() = default;
    // Sends `request`; `done` runs once on the main thread, never before this returns.
    // Redirects are followed, but never from https to http.
    virtual std::shared_ptr<WebTransfer> send(const WebRequest& request,
                                              std::function<void(WebAnswer)> done) = 0;

    // The process's transport: the one provided, else the module's, loaded by the first
    // call. Without the module every request fails, and the first says why. Main thread.
    static WebTransport& shared();
    // A transport built into the process (the tests link one); used from then on.
    static void provide(WebTransport* transport);

    // The module's file name and the C function it exports, which returns its transport.
    static constexpr const char* moduleName = "velmora-web.so";
    static constexpr const char* entryPoint = "velmora_web_transport";
};

} // namespace velmora
