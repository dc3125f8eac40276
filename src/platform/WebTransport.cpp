/*
 * Picks the web transport that the process uses. One handed to provide() wins on every call to
 * shared(); otherwise the first such call tries the module, and the outcome stays for the life of
 * the process. If loading fails, a substitute that answers each request with a failure takes its
 * place, so callers need no separate path for a missing module.
 */
#include "platform/WebTransport.h"

#include "core/Log.h"
#include "core/MainThread.h"

#include <QCoreApplication>
#include <QLibrary>

namespace velmora {

namespace {

WebTransport* provided = nullptr;

// Without the module: every request fails as the network layer's unknown error would.
class UnavailableTransport final : public WebTransport {
public:
    std::shared_ptr<WebTransfer> send(const WebRequest& request,
                                      std::function<void(WebAnswer)> done) override {
        struct Nothing final : WebTransfer {
            void abort() override {}
        };
        WebAnswer answer;
        answer.failure = WebAnswer::Failure::other;
        answer.code = WebAnswer::unknownCode;
        answer.url = request.url;
        // Posted instead of called here, because done must not run before send() has returned the
        // transfer.
        postToMain([done = std::move(done), answer] { done(answer); });
        return std::make_shared<Nothing>();
    }
};

WebTransport* loadModule() {
    using Entry = WebTransport* (*)();
    QLibrary library(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                     QLatin1String(WebTransport::moduleName));
    // The module stays loaded for the process: its transport lives until the end.
    auto entry = reinterpret_cast<Entry>(library.resolve(WebTransport::entryPoint));
    if (WebTransport* transport = entry ? entry() : nullptr) return transport;
    qCWarning(lcApp) << "Web requests unavailable:" << library.errorString();
    static UnavailableTransport unavailable;
    return &unavailable;
}

} // namespace

WebTransport& WebTransport::shared() {
    if (provided) return *provided;
    static WebTransport* const loaded = loadModule();
    return *loaded;
}

void WebTransport::provide(WebTransport* transport) {
    // Null withdraws a provided transport, and shared() goes back to the module's.
    provided = transport;
}

} // namespace velmora
