// The client against a local HTTP server that plays the lyrics service.
#include "lyrics/LRCLibClient.h"
#include "lyrics/LyricsServer.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;
using Client = LRCLibClient;
using Kind = Client::Error::Kind;

namespace {

// Holds both kinds of text, so synced lines in a result also show that they win over plain ones.
// The duration matches the query's 215.5 seconds, rounded up.
const QJsonObject syncedRecord{{"artistName", "Ana"},
                               {"duration", 216},
                               {"syncedLyrics", "[00:01.00]Synced line\n[00:02.00]Two"},
                               {"plainLyrics", "Synced line\nTwo"}};
const QJsonObject plainRecord{{"artistName", "Ana"},
                              {"duration", 216},
                              {"plainLyrics", "Plain line"},
                              {"syncedLyrics", QJsonValue()}};
// The result must equal Lyrics::instrumental, so the flag has to win over the text.
const QJsonObject instrumentalRecord{
    {"artistName", "Ana"}, {"instrumental", true}, {"plainLyrics", "ignored"}};

// Replies travel through the event loop in real time, while back-off runs on the manual scheduler,
// so tests wait for the first and advance the second by hand.
class LRCLibClientTest : public testing::Test {
protected:
    // Starts a lookup; `finish()` waits for its result.
    void start(const Client::Query& query) {
        // Without this, finish() would return at once with the previous result. References from an
        // earlier finish() point into this member, so read them before the next start().
        result.reset();
        lookup = client.lyrics(query, [this](Client::Result r) { result = std::move(r); });
    }
    const Client::Result& finish() {
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        return *result;
    }
    const Client::Result& run(const Client::Query& query) {
        start(query);
        return finish();
    }
    // Waits until the client waits out a back-off, then lets `s` seconds pass.
    void backOff(double s) {
        // The failing reply arrives in real time; advancing before its timer is queued would spend
        // the seconds without firing it.
        ASSERT_TRUE(test::waitUntil([&] { return scheduler.pendingCount() == 1; }));
        scheduler.advance(s);
    }
    std::vector<QByteArray> targets() const {
        std::vector<QByteArray> list;
        for (const auto& request : server.requests)
            list.push_back(request.target);
        return list;
    }
    // Unwraps three layers: the lookup ended, it succeeded, it found lyrics. Check the last two
    // first.
    QString firstLine() const { return (**result)->lines.at(0).text; }

    // Must come before the server and the client, which are built on it; the client also needs the
    // server's origin.
    test::ManualScheduler scheduler;
    test::LyricsServer server{scheduler};
    Client client{server.origin(), scheduler};
    std::shared_ptr<Client::Lookup> lookup;
    std::optional<Client::Result> result;

    // The plus, the ampersand and the guest exercise escaping and clean-up; 215.5 must be sent as
    // 216.
    const Client::Query query{"Song + More (feat. Guest)", "Ana & Ben", "Album", 215.5};
    const Client::Query withoutAlbum{"Song + More (feat. Guest)", "Ana & Ben", "", 215.5};
};

const QByteArray exactGet = "/api/get?track_name=Song%20%2B%20More%20%28feat.%20Guest%29"
                            "&artist_name=Ana%20%26%20Ben&album_name=Album&duration=216";
// The second lookup drops the bracketed guest and shortens "Ana & Ben" to "Ana"; the searches use
// the same cleaned values.
const QByteArray cleanGet =
    "/api/get?track_name=Song%20%2B%20More&artist_name=Ana&album_name=Album&duration=216";
const QByteArray titleArtistSearch = "/api/search?track_name=Song%20%2B%20More&artist_name=Ana";
const QByteArray freeSearch = "/api/search?q=Ana%20Song%20%2B%20More";
const QByteArray titleSearch = "/api/search?track_name=Song%20%2B%20More";

} // namespace

TEST_F(LRCLibClientTest, AllRequestsInOrderWhenNothingIsFound) {
    const Client::Result& r = run(query);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
    // From narrow to wide: the names as given, the cleaned names, then searches by title and
    // artist, by free text and by title alone.
    EXPECT_EQ(targets(), (std::vector<QByteArray>{exactGet, cleanGet, titleArtistSearch, freeSearch,
                                                  titleSearch}));
    EXPECT_EQ(server.requests[0].userAgent, "Velmora/" VELMORA_VERSION);

    server.requests.clear();
    server.answer(200, "[]");
    run(withoutAlbum);
    EXPECT_EQ(targets(), (std::vector<QByteArray>{titleArtistSearch, freeSearch, titleSearch}))
        << "no exact lookups without an album";
}

TEST_F(LRCLibClientTest, NoRequestWithoutArtistAndLength) {
    // Too little to identify a song: the lookup ends as an empty success, not as an error.
    const Client::Result& r = run({"Song", "", "Album", 0});
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(LRCLibClientTest, SyncedLyricsEndTheWalk) {
    // A 404 means no match for this lookup, so the walk goes on without back-off.
    server.answer(404);
    server.answer(200, test::record(syncedRecord));
    const Client::Result& r = run(query);
    ASSERT_TRUE(r && *r);
    EXPECT_TRUE((*r)->isSynced);
    EXPECT_EQ((*r)->lines, (std::vector<Lyrics::Line>{{1, "Synced line"}, {2, "Two"}}));
    EXPECT_EQ(targets(), (std::vector<QByteArray>{exactGet, cleanGet}));
}

TEST_F(LRCLibClientTest, PlainLyricsStandUnlessSyncedOnesFollow) {
    server.answer(200, test::record(plainRecord));
    const Client::Result& plain = run(query);
    ASSERT_TRUE(plain && *plain);
    EXPECT_FALSE((*plain)->isSynced);
    EXPECT_EQ(firstLine(), "Plain line");
    EXPECT_EQ(server.requests.size(), 5u) << "plain lyrics go on looking for synced ones";

    server.requests.clear();
    server.answer(200, test::record(plainRecord));
    server.answer(404);
    // The plain record comes first, so taking the first entry would fail here.
    server.answer(200, test::records({plainRecord, syncedRecord}));
    const Client::Result& synced = run(query);
    ASSERT_TRUE(synced && *synced);
    EXPECT_TRUE((*synced)->isSynced) << "the best search record is the synced one";
    EXPECT_EQ(server.requests.size(), 3u);
}

TEST_F(LRCLibClientTest, InstrumentalFromAnExactLookupEndsTheWalkButNotFromASearch) {
    server.answer(200, test::record(instrumentalRecord));
    const Client::Result& exact = run(query);
    ASSERT_TRUE(exact && *exact);
    EXPECT_EQ(**exact, Lyrics::instrumental);
    EXPECT_EQ(server.requests.size(), 1u);

    server.requests.clear();
    // From a search, an instrumental record is a candidate that later text can replace. The third
    // search still runs because plain lyrics don't end the walk.
    server.answer(200, test::records({instrumentalRecord}));
    server.answer(200, test::records({plainRecord}));
    const Client::Result& searched = run(withoutAlbum);
    ASSERT_TRUE(searched && *searched);
    EXPECT_EQ(firstLine(), "Plain line") << "later plain lyrics replace an instrumental choice";
    EXPECT_EQ(server.requests.size(), 3u);

    server.requests.clear();
    server.answer(200, test::records({instrumentalRecord}));
    const Client::Result& only = run(withoutAlbum);
    ASSERT_TRUE(only && *only);
    EXPECT_EQ(**only, Lyrics::instrumental);
}

TEST_F(LRCLibClientTest, AForbiddenAnswerFailsAtOnce) {
    // Unlike 503 and 429, a 403 is not tried again, and unlike a 404 it doesn't lead to the next
    // lookup.
    server.answer(403);
    const Client::Result& r = run(query);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (Client::Error{Kind::badResponse, 403}));
    EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(LRCLibClientTest, ServerErrorsAreTriedThreeTimesWithBackOff) {
    server.answer(503);
    server.answer(503);
    server.answer(200, test::record(syncedRecord));
    start(query);
    // One millisecond short of the first pause; handling the posted events gives a request sent
    // too early the chance to show up.
    backOff(0.999);
    test::processPostedEvents();
    EXPECT_EQ(server.requests.size(), 1u) << "not before a second has passed";
    scheduler.advance(0.001);
    backOff(3);
    const Client::Result& recovered = finish();
    ASSERT_TRUE(recovered && *recovered);
    EXPECT_TRUE((*recovered)->isSynced);
    ASSERT_EQ(targets(), (std::vector<QByteArray>{exactGet, exactGet, exactGet}));
    EXPECT_EQ(server.requests[1].at - server.requests[0].at, seconds(1));
    EXPECT_EQ(server.requests[2].at - server.requests[1].at, seconds(3));

    server.requests.clear();
    // The tries fall at 0, 1 and 1 + 3 = 4 seconds. After the third the lookup fails with the last
    // status instead of trying the cleaned names.
    for (int i = 0; i < 3; ++i)
        server.answer(429);
    start(query);
    backOff(1);
    backOff(3);
    const Client::Result& failed = finish();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), (Client::Error{Kind::badResponse, 429}));
    ASSERT_EQ(server.requests.size(), 3u);
    EXPECT_EQ(server.requests[2].at - server.requests[0].at, seconds(4));
}

TEST_F(LRCLibClientTest, AFailureAfterPlainLyricsKeepsThem) {
    server.answer(200, test::record(plainRecord));
    server.answer(404);
    // This would fail a lookup that has nothing yet; here it ends the walk at the third request
    // and the first answer's lyrics are returned.
    server.answer(403);
    const Client::Result& r = run(query);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(firstLine(), "Plain line");
    EXPECT_EQ(server.requests.size(), 3u);
}

TEST_F(LRCLibClientTest, AnswersOfTheWrongShapeGiveNoLyricsAndALogLine) {
    // The last body is valid JSON, but its offset delays the line by 999999.999 seconds, over
    // eleven days, and it counts as no lyrics.
    const QByteArray wrong[] = {
        R"({"duration":"216","syncedLyrics":"[00:01]x"})", // a number as text
        R"([{"syncedLyrics":"[00:01]x"}])",                // a list from "get"
        "not json",
        QByteArray(Client::maximumBodySize + 1, ' '), // far too long
        test::record(QJsonObject{{"syncedLyrics", "[offset:-999999999]\n[00:01]x"}}),
    };
    for (const QByteArray& body : wrong) {
        test::LogLines log("com.tarrow.velmora.Lyrics");
        server.requests.clear();
        server.answer(200, body);
        const Client::Result& r = run(query);
        EXPECT_FALSE(r.has_value() && r->has_value()) << body.left(60).data();
        EXPECT_EQ(log.lines.size(), 1) << body.left(60).data();
    }
}

TEST_F(LRCLibClientTest, CancellingEndsTheLookup) {
    // The third field holds the answer back until release(), so the lookup can't complete before
    // the cancel.
    server.answers.push_back({200, test::record(syncedRecord), true});
    start(query);
    ASSERT_TRUE(test::waitUntil([&] { return server.requests.size() == 1; }));
    lookup->cancel();
    // Must come while the answer is still held: a cancel that waited for the server would time out
    // here.
    const Client::Result& r = finish();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::cancelled);
    server.release();

    server.requests.clear();
    server.answer(503);
    start(query);
    // Zero seconds: waits for the timer without letting it fire, so the cancel falls inside the
    // pause.
    backOff(0);
    lookup->cancel();
    EXPECT_EQ(finish().error().kind, Kind::cancelled) << "cancelled during the back-off";
    EXPECT_EQ(server.requests.size(), 1u);
}
