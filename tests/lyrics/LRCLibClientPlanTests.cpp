// The client's pure parts: which requests a track gets, cleaned titles and artists, and
// the choice among search results.
#include "lyrics/LRCLibClient.h"

#include <gtest/gtest.h>

using namespace velmora;
using Client = LRCLibClient;

// Attempts come back in the order they are to be tried, strictest first. The second field of a
// search is the artist its results must match: the search that already sends an artist leaves it
// empty, while the free-text and title-only ones require "Ana". The duration is sent in whole
// seconds, so 215.5 becomes "216".
TEST(LRCLibPlan, ExactLookupsFirstThenSearches) {
    using Items = Client::QueryItems;
    const Client::Query full{"Song (feat. Guest)", "Ana & Ben", "Album", 215.5};
    EXPECT_EQ(Client::attempts(full),
              (std::vector<Client::Attempt>{
                  Client::Get{Items{{"track_name", "Song (feat. Guest)"},
                                    {"artist_name", "Ana & Ben"},
                                    {"album_name", "Album"},
                                    {"duration", "216"}}},
                  Client::Get{Items{{"track_name", "Song"},
                                    {"artist_name", "Ana"},
                                    {"album_name", "Album"},
                                    {"duration", "216"}}},
                  Client::Search{Items{{"track_name", "Song"}, {"artist_name", "Ana"}}, {}},
                  Client::Search{Items{{"q", "Ana Song"}}, "Ana"},
                  Client::Search{Items{{"track_name", "Song"}}, "Ana"},
              }));

    // Nothing to clean: one exact lookup; 215.4 s rounds down.
    const auto clean = Client::attempts({"Song", "Band", "Album", 215.4});
    // One exact lookup plus the three searches; the cleaned lookup is dropped because it would
    // repeat the first.
    ASSERT_EQ(clean.size(), 4u);
    EXPECT_EQ(std::get<Client::Get>(clean[0]).items.back(),
              (std::pair<QString, QString>{"duration", "215"}));
    EXPECT_TRUE(std::holds_alternative<Client::Search>(clean[1]));

    // No album, or no duration: no exact lookup.
    EXPECT_EQ(Client::attempts({"Song", "Band", "", 200}).size(), 3u);
    // Three attempts means the searches alone. Zero and NaN both stand for an unknown length.
    EXPECT_EQ(Client::attempts({"Song", "Band", "Album", 0}).size(), 3u);
    EXPECT_EQ(Client::attempts({"Song", "Band", "Album", std::nan("")}).size(), 3u);
    // An endless duration cannot be sent; the searches still run.
    EXPECT_EQ(Client::attempts({"Song", "Band", "Album", INFINITY}).size(), 3u);

    // No artist: one title search when the length is known, else nothing.
    EXPECT_EQ(Client::attempts({"Song [Explicit]", "", "Album", 180}),
              (std::vector<Client::Attempt>{Client::Search{Items{{"track_name", "Song"}}, {}}}));
    // With neither artist nor length there would be nothing to tell one "Song" from another.
    EXPECT_TRUE(Client::attempts({"Song", "", "Album", 0}).empty());
}

// Suffixes are removed repeatedly, in any letter case, so "(Radio Edit) [Explicit]" goes entirely.
// A dash suffix needs spaces around the dash and a whole matching word: "Song-Live" and "Liverpool
// Street" stay. "Live" is cut after a dash but kept in brackets, and a title that would end up
// empty, such as "(Remastered)", is returned unchanged.
TEST(LRCLibPlan, CleanTitles) {
    const std::pair<QString, QString> cases[] = {
        {"Song (feat. Someone)", "Song"},
        {"Song [2011 Remaster]", "Song"},
        {"Song - 2011 Remastered Version", "Song"},
        {QString("Song \u2013 Live at the Arena"), "Song"},
        {QString("Song \u2014 Radio Edit"), "Song"},
        {"Song (Radio Edit) [Explicit]", "Song"},
        {"SONG (FT. X)", "SONG"},
        {"Song - Liverpool Street", "Song - Liverpool Street"},
        {"Song (Live)", "Song (Live)"},
        {"(Remastered)", "(Remastered)"},
        {"Song-Live", "Song-Live"},
    };
    for (const auto& [title, cleaned] : cases)
        EXPECT_EQ(Client::cleanTitle(title), cleaned) << title.toStdString();
}

// The name is cut at the first separator. Word separators must stand alone, so "Xavier" is not
// split at its X. Where nothing would be left, as in ", Someone", or there is no separator, the
// input comes back untouched, spaces included.
TEST(LRCLibPlan, PrimaryArtists) {
    const std::pair<QString, QString> cases[] = {
        {"Ana & Ben", "Ana"},         {"Artist feat. Other", "Artist"},
        {"Artist x Other", "Artist"}, {"Artist With Other", "Artist"},
        {"North/South", "North"},     {"A; B", "A"},
        {"Featuring", "Featuring"},   {", Someone", ", Someone"},
        {" Solo ", " Solo "},         {"Xavier", "Xavier"},
    };
    for (const auto& [artist, primary] : cases)
        EXPECT_EQ(Client::primaryArtist(artist), primary) << artist.toStdString();
}

namespace {

// The time tag makes the text parse as a single synced line, whose words then identify the record
// in the results.
Client::Record synced(const QString& artist, std::optional<double> duration, const QString& words) {
    Client::Record r;
    r.artistName = artist;
    r.duration = duration;
    r.syncedLyrics = "[00:01]" + words;
    return r;
}

Client::Record plain(const QString& artist, std::optional<double> duration, const QString& words) {
    Client::Record r;
    r.artistName = artist;
    r.duration = duration;
    r.plainLyrics = words;
    return r;
}

// Keeps two failures apart: no record was chosen, or the chosen one yields no lyrics.
QString words(const std::optional<Client::Record>& r) {
    if (!r) return "<none>";
    return r->lyrics() ? r->lyrics()->lines.at(0).text : "<no lyrics>";
}

} // namespace

TEST(LRCLibChoice, LengthRankAndDistanceDecide) {
    const Client::Query query{"Song", "Band", "", 200};
    // Left empty, so the artist is not compared in this test.
    const std::optional<QString> any;
    EXPECT_EQ(
        words(Client::best({synced("Band", 203, "three"), synced("Band", 201, "one")}, query, any)),
        "one");
    EXPECT_EQ(words(Client::best({synced("Band", 198, "first"), synced("Band", 202, "second")},
                                 query, any)),
              "first");
    EXPECT_EQ(words(Client::best({plain("Band", 200, "plain"), synced("Band", 208, "synced")},
                                 query, any)),
              "synced");
    EXPECT_EQ(words(Client::best({synced("Band", 210, "ten")}, query, any)), "ten");
    EXPECT_EQ(words(Client::best({synced("Band", 210.01, "far")}, query, any)), "<none>");
    EXPECT_EQ(words(Client::best(
                  {synced("Band", 203, "three"), synced("Band", std::nullopt, "any")}, query, any)),
              "any")
        << "a record without a length counts as 0 s off";

    Client::Record instrumental = plain("Band", 200, "words");
    instrumental.instrumental = true;
    EXPECT_EQ(words(Client::best({instrumental, plain("Band", 205, "plain")}, query, any)), "plain")
        << "instrumental ranks lowest";
    // Lyrics of nothing but white space rule the record out, rather than letting it win and yield
    // nothing.
    EXPECT_FALSE(Client::best({plain("Band", 200, " \n ")}, query, any)) << "no usable lyrics";
    EXPECT_FALSE(Client::best({}, query, any));

    // Unparsable synced lyrics still rank as synced, but yield the plain ones.
    Client::Record broken = plain("Band", 209, "fallback words");
    broken.syncedLyrics = "no tags here";
    // The broken record is 9 s off against 0 for the plain one, so only its rank can make it win.
    const auto chosen = Client::best({plain("Band", 200, "plain"), broken}, query, any);
    ASSERT_TRUE(chosen && chosen->lyrics());
    EXPECT_EQ(chosen->lyrics()->lines.at(0).text, "fallback words");
    EXPECT_FALSE(chosen->lyrics()->isSynced);
}

TEST(LRCLibChoice, TheArtistMustMatchWhenGiven) {
    // The length of 0 switches the length limit off, so a 100 s record is accepted. The artist "x"
    // matches none of the records, which shows that the comparison uses the third argument and not
    // the query.
    const Client::Query query{"Song", "x", "", 0};
    const auto choose = [&](const QString& wanted, const QString& artist) {
        return words(Client::best({synced(artist, 100, "hit")}, query, wanted));
    };
    // Names are compared loosely: a leading "The", letter case, accents and character width do not
    // prevent a match.
    EXPECT_EQ(choose("Harbour Lights", "The Harbour Lights"), "hit");
    EXPECT_EQ(choose(QString("ZOE MARIN"), QString("Zo\u00e9 Mar\u00edn")), "hit");
    EXPECT_EQ(choose(QString("\uff21\uff4e\uff41"), "ana"), "hit") << "full-width letters";
    EXPECT_EQ(choose("Someone Else", "Band"), "<none>");
    EXPECT_EQ(choose("Band", "!!!"), "<none>") << "nothing left to compare";
    Client::Record nameless = synced("", 100, "hit");
    // A missing artist, unlike an empty one, is no value at all; it fails when an artist is
    // required and passes when none is.
    nameless.artistName.reset();
    EXPECT_FALSE(Client::best({nameless}, query, QString("Band")));
    EXPECT_EQ(words(Client::best({nameless}, query, std::nullopt)), "hit");
}
