/*
 * Checks the steps that turn raw JSON into a now-playing record, without a source or a running
 * controller. mergeUpdate folds an incoming payload into the held state, makeInfo turns that state
 * into an optional record, and position computes where the track is at a given moment. Odd input
 * is a main concern: wrong types, nulls, huge numbers and huge texts must give a plain default, a
 * shortened text or no record. Manual clocks start at the same instant, so expected times can be
 * read from a new one.
 */
#include "nowplaying/NowPlayingController.h"
#include "support/ManualScheduler.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

NowPlayingPayload payloadOf(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// Each call uses a new clock, so payloads without a timestamp all get the same one here.
std::optional<NowPlayingInfo> infoFrom(const char* text) {
    test::ManualClock clock;
    return NowPlayingController::makeInfo(payloadOf(text), clock);
}

} // namespace

TEST(MakeInfoTest, NoTitleNoRecord) {
    // The title must be a string with something in it; a missing, numeric, empty or null one
    // leaves no record, whatever else is present.
    for (const char* payload : {R"({})", R"({"artist":"A","playing":true})", R"({"title":7})",
                                R"({"title":""})", R"({"title":null})"})
        EXPECT_FALSE(infoFrom(payload)) << payload;
}

TEST(MakeInfoTest, PlaybackRateFollowsThePlayingFlag) {
    struct Case {
        const char* payload;
        bool isPlaying;
        double rate;
    };
    // A reported rate counts only while playing and only if it is a positive number; otherwise
    // playing means 1 and not playing means 0. The flag must be a real boolean, so the string
    // "true" reads as not playing.
    const Case cases[] = {
        {R"({"title":"T","playing":true})", true, 1.0},
        {R"({"title":"T","playing":true,"playbackRate":0})", true, 1.0},
        {R"({"title":"T","playing":true,"playbackRate":-1})", true, 1.0},
        {R"({"title":"T","playing":true,"playbackRate":"2"})", true, 1.0},
        {R"({"title":"T","playing":true,"playbackRate":2.0})", true, 2.0},
        {R"({"title":"T","playing":false,"playbackRate":1})", false, 0.0},
        {R"({"title":"T","playing":"true","playbackRate":1})", false, 0.0},
    };
    for (const Case& c : cases) {
        const auto info = infoFrom(c.payload);
        ASSERT_TRUE(info) << c.payload;
        EXPECT_EQ(info->isPlaying, c.isPlaying) << c.payload;
        EXPECT_EQ(info->playbackRate, c.rate) << c.payload;
    }
}

TEST(MakeInfoTest, ShuffleAndSourceIdentifier) {
    struct Case {
        const char* payload;
        std::optional<bool> shuffled;
        const char* source;
    };
    // Modes 2 and 3 mean shuffled, 1.5 and below do not, and a mode that is not a number leaves
    // the value absent. A parent identifier that is a string wins even when empty; one of another
    // type gives way to bundleIdentifier.
    const Case cases[] = {
        {R"({"title":"T","shuffleMode":0})", false, ""},
        {R"({"title":"T","shuffleMode":1})", false, ""},
        {R"({"title":"T","shuffleMode":1.5})", false, ""},
        {R"({"title":"T","shuffleMode":2})", true, ""},
        {R"({"title":"T","shuffleMode":3,"bundleIdentifier":"b"})", true, "b"},
        {R"({"title":"T","shuffleMode":"3"})", std::nullopt, ""},
        {R"({"title":"T","parentApplicationBundleIdentifier":"","bundleIdentifier":"b"})",
         std::nullopt, ""},
        {R"({"title":"T","parentApplicationBundleIdentifier":4,"bundleIdentifier":"b"})",
         std::nullopt, "b"},
        {R"({"title":"T","parentApplicationBundleIdentifier":"p","bundleIdentifier":"b"})",
         std::nullopt, "p"},
    };
    for (const Case& c : cases) {
        const auto info = infoFrom(c.payload);
        ASSERT_TRUE(info) << c.payload;
        EXPECT_EQ(info->isShuffled, c.shuffled) << c.payload;
        EXPECT_EQ(info->sourceBundleID, QString::fromUtf8(c.source)) << c.payload;
    }
}

TEST(MakeInfoTest, ReadsTextsTimesAndUnits) {
    const auto info = infoFrom(R"({"title":"T","artist":"A","album":5,"durationMicros":215000000,
        "timestampEpochMicros":1700000000250000})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->artist, "A");
    // A number where a text belongs is dropped, not converted to "5".
    EXPECT_EQ(info->album, "");
    // Microseconds become seconds: 215000000 / 1e6 = 215. The missing elapsed time below becomes
    // 0.
    EXPECT_EQ(info->duration, 215.0);
    EXPECT_EQ(info->elapsed, 0.0);
    EXPECT_EQ(info->timestamp, QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC));
    // Microseconds are kept, in the date and in the position that runs on from it.
    const auto whole =
        infoFrom(R"({"title":"T","playing":true,"timestampEpochMicros":1700000000250000})");
    const auto precise =
        infoFrom(R"({"title":"T","playing":true,"timestampEpochMicros":1700000000250400})");
    ASSERT_TRUE(whole && precise);
    // The two stamps are 400 microseconds apart within one millisecond, so equality must look at
    // the finer part.
    EXPECT_NE(*precise, *whole);
    EXPECT_EQ(precise->timestamp.epochMicros(), 1700000000250400);
    // At rate 1 from elapsed 0, 1500 microseconds later is 0.0015 s; with no duration there is no
    // upper clamp.
    EXPECT_DOUBLE_EQ(precise->position(PreciseDate::fromEpochMicros(1700000000250400 + 1500)),
                     0.0015);

    // A timestamp far beyond any date still gives a usable date in the future.
    const auto absurd = infoFrom(R"({"title":"T","timestampEpochMicros":1e300})");
    // 1e300 does not fit a 64-bit integer, so the value has to be limited before it is converted.
    ASSERT_TRUE(absurd);
    EXPECT_TRUE(absurd->timestamp.isValid());
    EXPECT_GT(absurd->timestamp, test::ManualClock().now());
}

// A length past any clock is no length: the record's duration is unknown (0), so no
// view counts down from it; lengths below 2^53 microseconds are taken as they are.
TEST(MakeInfoTest, ALengthPastAnyClockIsUnknown) {
    // The bound is exclusive: 2^53 = 9007199254740992 gives 0, while one less is kept as
    // 9007199254.740991 s. Below it a double holds each whole number of microseconds exactly.
    const std::pair<const char*, double> cases[] = {
        {R"({"title":"T","durationMicros":9223372036854775807})", 0},
        {R"({"title":"T","durationMicros":1e300})", 0},
        {R"({"title":"T","durationMicros":-1e300})", 0},
        {R"({"title":"T","durationMicros":9007199254740994})", 0},
        {R"({"title":"T","durationMicros":9007199254740992})", 0},
        {R"({"title":"T","durationMicros":-9007199254740992})", 0},
        {R"({"title":"T","durationMicros":9007199254740991})", 9007199254.740991},
        {R"({"title":"T","durationMicros":3600000000})", 3600},
    };
    for (const auto& [payload, duration] : cases) {
        const auto info = infoFrom(payload);
        ASSERT_TRUE(info) << payload;
        EXPECT_EQ(info->duration, duration) << payload;
    }
}

TEST(MakeInfoTest, AMissingTimestampIsTheCurrentTime) {
    test::ManualClock clock;
    const NowPlayingPayload payload = payloadOf(R"({"title":"T"})");
    const auto first = NowPlayingController::makeInfo(payload, clock);
    // The payload stays the same, so the difference between the two records comes from the clock
    // alone: it is read at each call.
    clock.advance(1);
    const auto second = NowPlayingController::makeInfo(payload, clock);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->timestamp, test::ManualClock().now());
    EXPECT_NE(*first, *second);
}

TEST(NowPlayingInfoTest, EqualityTellsAbsentShuffleFromFalseAndNaNFromEverything) {
    NowPlayingInfo a;
    a.title = "T";
    a.timestamp = test::ManualClock().now();
    NowPlayingInfo b = a;
    EXPECT_EQ(a, b);
    // The field is an optional bool, and an empty optional is not equal to one that holds false.
    b.isShuffled = false;
    EXPECT_NE(a, b);
    b = a;
    b.elapsed = std::nan("");
    // NaN is unequal even to itself, so a record holding one would look changed at each
    // comparison.
    EXPECT_NE(b, b);
}

TEST(NowPlayingInfoTest, PositionRunsOnAtTheRateWithinTheTrack) {
    const QDateTime start = test::ManualClock().now();
    NowPlayingInfo info;
    info.isPlaying = true;
    info.duration = 200;
    info.elapsed = 10;
    info.timestamp = start;
    info.playbackRate = 2;
    // 10 + 5 s at rate 2 = 20. The next two compute 1010 and -110, and are clamped to the duration
    // of 200 and to 0.
    EXPECT_EQ(info.position(start.addSecs(5)), 20.0);
    EXPECT_EQ(info.position(start.addSecs(500)), 200.0);
    EXPECT_EQ(info.position(start.addSecs(-60)), 0.0);
    info.isPlaying = false;
    // While paused the elapsed value is returned as it is, although the rate is still 2.
    EXPECT_EQ(info.position(start.addSecs(5)), 10.0);
}

TEST(PayloadMergeTest, FullUpdatesReplaceAndDiffsMergeWithNullRemoving) {
    NowPlayingPayload state = payloadOf(R"({"title":"T","artist":"A","extra":1})");
    // The null removes artist, album is added, and keys the diff does not mention stay, even an
    // unknown one such as extra.
    mergeUpdate(state, payloadOf(R"({"artist":null,"album":"B"})"), true);
    EXPECT_EQ(state, payloadOf(R"({"title":"T","album":"B","extra":1})"));
    mergeUpdate(state, payloadOf(R"({"title":"U"})"), false);
    EXPECT_EQ(state, payloadOf(R"({"title":"U"})"));
    // An empty full update is how the state gets cleared; as a diff it would change nothing.
    mergeUpdate(state, {}, false);
    EXPECT_TRUE(state.isEmpty());
}

// A player may send megabytes of title and a hundred thousand artists: what is kept is cut
// to a length a view can show, never inside a character; the artwork stays whole.
TEST(PayloadMergeTest, TextsAreKeptToASaneLength) {
    const QString huge(10 * 1024 * 1024, u't');
    // Joined with ", " these names make 1,388,888 characters. The limit applies to the joined
    // text, not to the number of artists.
    QStringList artists;
    for (int i = 0; i < 100000; ++i)
        artists << QStringLiteral("Artist %1").arg(i);
    const QString artwork(2 * 1024 * 1024, u'A');
    // A character outside the basic plane straddles the cut.
    const QString straddling = QString(maximumPayloadText - 1, u'x') + QString::fromUcs4(U"🎵");
    // Full updates and diffs must both shorten texts, since either can bring in a huge one.
    for (bool isDiff : {false, true}) {
        NowPlayingPayload state;
        mergeUpdate(state,
                    NowPlayingPayload{{"title", huge},
                                      {"artist", artists.join(", ")},
                                      {"album", straddling},
                                      {"artworkData", artwork},
                                      {"playing", true}},
                    isDiff);
        EXPECT_EQ(state["title"].toString(), huge.left(maximumPayloadText));
        EXPECT_EQ(state["artist"].toString().size(), maximumPayloadText);
        // The note takes two UTF-16 units, the second just past the limit. Cutting at the limit
        // would leave half a character, so the result is one unit shorter.
        EXPECT_EQ(state["album"].toString(), QString(maximumPayloadText - 1, u'x'));
        EXPECT_EQ(state["artworkData"].toString().size(), artwork.size());
        const auto info = NowPlayingController::makeInfo(state, test::ManualClock());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->title.size(), maximumPayloadText);
    }
}
