// The web module that the app loads with its first request (the app links nothing of Qt
// Network): it loads on its own, and its transport fetches and answers.
#include "lyrics/LyricsServer.h"
#include "platform/WebTransport.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QLibrary>

#include <gtest/gtest.h>

#include <optional>

using namespace velmora;

TEST(WebModule, LoadsAndFetchesThroughItsTransport) {
    QLibrary module(qEnvironmentVariable("VELMORA_BINARY_DIR") + "/src/" +
                    QLatin1String(WebTransport::moduleName));
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    const auto entry =
        reinterpret_cast<WebTransport* (*)()>(module.resolve(WebTransport::entryPoint));
    ASSERT_NE(entry, nullptr) << module.errorString().toStdString();
    WebTransport* transport = entry();
    ASSERT_NE(transport, nullptr);

    test::ManualScheduler scheduler;
    test::LyricsServer server(scheduler);
    server.answer(200, "found");
    server.answer(500);
    for (const int status : {200, 500}) {
        WebRequest request;
        request.url = server.origin().resolved(QUrl(QStringLiteral("/api/get?n=1")));
        request.headers = {{"User-Agent", "Probe/1"}};
        std::optional<WebAnswer> answer;
        transport->send(request, [&](WebAnswer a) { answer = std::move(a); });
        EXPECT_FALSE(answer) << "answered before the request was sent";
        ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        // A server's error is a failure that still carries its status.
        EXPECT_EQ(answer->failure,
                  status == 200 ? WebAnswer::Failure::none : WebAnswer::Failure::other);
        EXPECT_EQ(answer->status, status);
        if (status == 200) {
            EXPECT_EQ(answer->body, "found");
        }
    }
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests[0].target, "/api/get?n=1");
    EXPECT_EQ(server.requests[0].userAgent, "Probe/1");
}
