// The adapter's downloads of artwork from web addresses, against local http and https
// servers.
#include "nowplaying-adapter/WebArtwork.h"
#include "nowplaying/LocalHttpServer.h"
#include "nowplaying/Waits.h"
#include "support/TestEnvironment.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace velmora;
using adapter::WebArtwork;
using test::waitUntil;

namespace {

// A failed fetch reports an empty body, so `finished` is what tells a failure from a fetch still
// under way.
struct Outcome {
    bool finished = false;
    std::optional<QByteArray> body;
};

// Fetches `address` and waits for the result.
Outcome fetchAndWait(WebArtwork& web, const QString& address) {
    // The callback shares ownership of the outcome, so it has a valid place to write for as long
    // as it exists.
    auto outcome = std::make_shared<Outcome>();
    // The returned handle has to be kept while waiting: letting go of it ends the fetch without a
    // report.
    const auto fetch = web.fetch(address, [outcome](std::optional<QByteArray> body) {
        outcome->finished = true;
        outcome->body = std::move(body);
    });
    // A refused address gives no handle and no callback. The caller sees an outcome that is not
    // finished.
    if (!fetch) return {};
    // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(waitUntil([&] { return outcome->finished; }, 15000)) << address.toStdString();
    return *outcome;
}

} // namespace

TEST(AdapterWebArtwork, BringsOnlyWhatAWebAddressAnswersWithinTheLimits) {
    // Two servers, so that a redirect can cross between http and https in either direction.
    test::LocalHttpServer plain;
    test::LocalHttpServer secure(true);
    // The bytes need not be a readable image: a fetch hands over the body as it came.
    const QByteArray image("\x89PNG not quite", 14);
    const QByteArray largest(WebArtwork::byteLimit, 'x');
    plain.answers[QStringLiteral("/ok")] = {200, image};
    plain.answers[QStringLiteral("/created")] = {201, image};
    // The error answers carry the same body as the good ones, so only their status can make them
    // fail.
    plain.answers[QStringLiteral("/gone")] = {404, image};
    plain.answers[QStringLiteral("/error")] = {500, image};
    plain.answers[QStringLiteral("/largest")] = {200, largest};
    // One byte more than /largest, which is still accepted: the limit itself is included.
    plain.answers[QStringLiteral("/huge")] = {200, QByteArray(WebArtwork::byteLimit + 1, 'x')};
    plain.answers[QStringLiteral("/moved")] = {302, {}, false, plain.url(QStringLiteral("/ok"))};
    plain.answers[QStringLiteral("/upgraded")] = {
        302, {}, false, secure.url(QStringLiteral("/ok"))};
    secure.answers[QStringLiteral("/ok")] = {200, image};
    secure.answers[QStringLiteral("/moved")] = {302, {}, false, secure.url(QStringLiteral("/ok"))};
    secure.answers[QStringLiteral("/downgraded")] = {
        302, {}, false, plain.url(QStringLiteral("/ok"))};
    secure.answers[QStringLiteral("/elsewhere")] = {
        302, {}, false, QStringLiteral("file:///etc/hostname")};

    struct Case {
        QString address;
        std::optional<QByteArray> body; // none: the fetch fails
    };
    // Redirects are followed within a scheme and from http up to https, but not from https down to
    // http or to a file.
    const Case cases[] = {
        {plain.url(QStringLiteral("/ok")), image},
        {plain.url(QStringLiteral("/created")), image},
        {plain.url(QStringLiteral("/gone")), std::nullopt},
        {plain.url(QStringLiteral("/error")), std::nullopt},
        {plain.url(QStringLiteral("/largest")), largest},
        {plain.url(QStringLiteral("/huge")), std::nullopt},
        {plain.url(QStringLiteral("/moved")), image},
        {plain.url(QStringLiteral("/upgraded")), image},
        {secure.url(QStringLiteral("/ok")), image},
        {secure.url(QStringLiteral("/moved")), image},
        {secure.url(QStringLiteral("/downgraded")), std::nullopt},
        {secure.url(QStringLiteral("/elsewhere")), std::nullopt},
    };
    WebArtwork web;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const Outcome outcome = fetchAndWait(web, c.address);
        ASSERT_TRUE(outcome.finished);
        // Must hold before the bodies are compared, as both are dereferenced there.
        ASSERT_EQ(outcome.body.has_value(), c.body.has_value());
        if (c.body) {
            EXPECT_TRUE(*outcome.body == *c.body);
        }
    }
    // The downgrade was refused before the plain address was asked.
    EXPECT_EQ(plain.requests.count(QStringLiteral("/ok")), 2);
}

TEST(AdapterWebArtwork, FetchesNothingButWebAddresses) {
    test::LocalHttpServer server;
    WebArtwork web;
    for (const QString& address :
         {QStringLiteral("file:///etc/hostname"), QStringLiteral("ftp://127.0.0.1/ok"),
          QStringLiteral("data:image/png;base64,AAAA"), QStringLiteral("http:///no-host"),
          QStringLiteral("not an address"), QString()}) {
        SCOPED_TRACE(address.toStdString());
        bool called = false;
        EXPECT_FALSE(web.fetch(address, [&](auto) { called = true; }));
        // A callback that had been queued would arrive here, before the check that none was
        // called.
        test::processPostedEvents();
        EXPECT_FALSE(called);
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST(AdapterWebArtwork, GivesUpAtTheTimeLimitAndAnEndedFetchNeverReports) {
    test::LocalHttpServer silent;
    silent.answers[QStringLiteral("/slow")] = {200, "late", true};
    // A server that never answers: only the time limit can end the fetch.
    WebArtwork hasty(nullptr, std::chrono::milliseconds(1));
    const Outcome outcome = fetchAndWait(hasty, silent.url(QStringLiteral("/slow")));
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.body);

    test::LocalHttpServer server;
    server.answers[QStringLiteral("/slow")] = {200, "late", true};
    WebArtwork web;
    bool called = false;
    auto fetch = web.fetch(server.url(QStringLiteral("/slow")), [&](auto) { called = true; });
    ASSERT_TRUE(fetch);
    // The request has to be at the server before the handle is dropped, so that a fetch under way
    // is what ends.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }, test::childWaitMs));
    fetch.reset();
    server.release();
    // The condition never holds, so this spends the whole 300 ms giving the released answer time
    // to reach a callback.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(called);
}
