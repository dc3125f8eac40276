/*
 * Checks how lyrics text and JSON become lists of timed lines. A table feeds LRC texts through one
 * parameterised test, which compares times and texts line by line or expects a refusal. The other
 * tests cover plain text, the comparison of lines and the round trip through JSON. Parsers return
 * an empty optional for input they refuse, so a test checks that before it looks at the lines.
 */
#include "lyrics/Lyrics.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Lines = std::vector<Lyrics::Line>;

struct LrcCase {
    // Becomes part of the test's name, so it must be unique and hold just letters, digits or
    // underscores.
    const char* name;
    QString text;
    std::optional<Lines> lines; // none: the text is not LRC
};

// GoogleTest finds this through the argument's namespace, so it has to stay next to LrcCase.
// Without it a failure would print the raw bytes.
void PrintTo(const LrcCase& c, std::ostream* out) {
    *out << c.name;
}

class LrcParsing : public testing::TestWithParam<LrcCase> {};

} // namespace

TEST_P(LrcParsing, GivesTheLinesInTimeOrder) {
    const LrcCase& c = GetParam();
    const std::optional<Lyrics> lyrics = Lyrics::lrc(c.text);
    if (!c.lines) {
        // The message is evaluated on failure alone, when there are lyrics to count.
        EXPECT_FALSE(lyrics) << lyrics->lines.size() << " lines";
        return;
    }
    ASSERT_TRUE(lyrics);
    EXPECT_TRUE(lyrics->isSynced);
    EXPECT_FALSE(lyrics->isInstrumental);
    // Must stop the test on a mismatch, since the loop indexes both lists up to the expected size.
    ASSERT_EQ(lyrics->lines.size(), c.lines->size());
    for (std::size_t i = 0; i < c.lines->size(); ++i) {
        // Times come from sums such as 1 + 0.05, so the last bits may differ from the literal.
        EXPECT_DOUBLE_EQ(lyrics->lines[i].time, (*c.lines)[i].time) << "line " << i;
        EXPECT_EQ(lyrics->lines[i].text, (*c.lines)[i].text) << "line " << i;
    }
}

// Times are minutes times 60 plus seconds: "[1:2.5]" gives 62.5. An offset is in milliseconds and
// is subtracted from all lines, earlier ones too: +1000 moves 2 to 1, and -250 moves 1 to 1.25.
// With several offsets the last counts, so 2 with a final -500 gives 2.5. Results below zero
// become 0: with +1000, 0.5 and 0.2 both end at 0 and stay in file order, because sorting must be
// stable. A line with a time and no words is kept as a gap.
INSTANTIATE_TEST_SUITE_P(
    Table, LrcParsing,
    testing::Values(
        LrcCase{"fraction", "[00:12.34]Hello", Lines{{12.34, "Hello"}}},
        LrcCase{"noFraction", "[01:02]Hi", Lines{{62, "Hi"}}},
        LrcCase{"shortFields", "[1:2.5]x", Lines{{62.5, "x"}}},
        LrcCase{"colonBeforeFraction", "[00:01:50]x", Lines{{1.5, "x"}}},
        LrcCase{"twoDigitFraction", "[00:01.05]x", Lines{{1.05, "x"}}},
        LrcCase{"secondsAbove59", "[00:75]x", Lines{{75, "x"}}},
        LrcCase{"multipleTags", "[00:10.00][00:20.00]Chorus",
                Lines{{10, "Chorus"}, {20, "Chorus"}}},
        LrcCase{"spaceEndsTheTags", "[00:10.00] [00:20.00]Chorus", Lines{{10, "[00:20.00]Chorus"}}},
        LrcCase{"emptyText", "[00:05.00]", Lines{{5, ""}}},
        LrcCase{"blankLinesAndMetadata",
                "[ar:Someone]\n[ti:Song]\n\n[length:03:20]\nfree text\n[00:01]a\n\n\n[00:02]b",
                Lines{{1, "a"}, {2, "b"}}},
        LrcCase{"onlyMetadata", "[ar:Someone]\n[ti:Song]\nplain words", std::nullopt},
        LrcCase{"empty", "", std::nullopt},
        LrcCase{"crlf", "[00:01]a\r\n[00:02]b\r\n", Lines{{1, "a"}, {2, "b"}}},
        LrcCase{"otherLineBreaks", QString("[00:01]a\u2028[00:02]b\u0085[00:03]c\rx\x0b[00:04]d"),
                Lines{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}},
        LrcCase{"unordered", "[00:30]c\n[00:10]a\n[00:20]b",
                Lines{{10, "a"}, {20, "b"}, {30, "c"}}},
        LrcCase{"equalTimesKeepFileOrder", "[00:05]first\n[00:01]x\n[00:05]second",
                Lines{{1, "x"}, {5, "first"}, {5, "second"}}},
        LrcCase{"offsetAppliesToEarlierLines", "[00:02]a\n[offset:+1000]\n[00:03]b",
                Lines{{1, "a"}, {2, "b"}}},
        LrcCase{"negativeOffsetDelays", "[offset:-250]\n[00:01]a", Lines{{1.25, "a"}}},
        LrcCase{"lastOffsetWins", "[offset:+500]\n[00:02]a\n[offset:-500]", Lines{{2.5, "a"}}},
        LrcCase{"clampedLinesKeepFileOrder", "[offset:+1000]\n[00:00.50]a\n[00:00.20]b\n[00:03]c",
                Lines{{0, "a"}, {0, "b"}, {2, "c"}}},
        LrcCase{"spaceAfterOffsetColon", "[offset: 500]\n[00:02]a", Lines{{1.5, "a"}}},
        LrcCase{"capitalOffsetIsDropped", "[Offset:500]\n[00:02]a", Lines{{2, "a"}}},
        LrcCase{"hugeOffsetNumberIsIgnored", "[offset:99999999999999999999]\n[00:02]a",
                Lines{{2, "a"}}},
        LrcCase{"fourDigitMinutes", "[1000:00.00]x", std::nullopt},
        LrcCase{"fourDigitFraction", "[00:01.1234]x", std::nullopt},
        LrcCase{"malformedTag", "[00:1x]x\n[0a:01]y", std::nullopt},
        LrcCase{"otherDigitsCountAsZero", QString("[\u0661\u0662:05]x"), Lines{{5, "x"}}},
        LrcCase{"spacesAndTabsTrimmed", QString("\t [00:01] \u00a0 words\t here \u00a0\t"),
                Lines{{1, "words\t here"}}},
        LrcCase{"byteOrderMark", QString("\ufeff[00:01]first\n[00:02]second"),
                Lines{{1, "first"}, {2, "second"}}},
        LrcCase{"absurdOffset", "[offset:-999999999]\n[00:01]a", std::nullopt},
        LrcCase{"instrumentalGap", "[00:01]a\n[00:04]\n[00:09]b",
                Lines{{1, "a"}, {4, ""}, {9, "b"}}}),
    [](const testing::TestParamInfo<LrcCase>& info) { return std::string(info.param.name); });

TEST(PlainLyrics, KeepsBlankLinesAndRefusesTextWithoutWords) {
    const auto lyrics = Lyrics::plain("a\n\n  b \t");
    ASSERT_TRUE(lyrics);
    // Plain lines have no times, so all carry 0; blanks are cut at both ends, and the empty line
    // stays.
    EXPECT_EQ(*lyrics, (Lyrics{{{0, "a"}, {0, ""}, {0, "b"}}, false, false}));

    EXPECT_FALSE(Lyrics::plain("\n  \n\t\n"));
    EXPECT_FALSE(Lyrics::plain(""));

    // A CR LF pair is one character and not a line feed: it does not cut the text.
    const auto windows = Lyrics::plain("one\r\ntwo\r\n");
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->lines.size(), 1u);
    EXPECT_EQ(windows->lines[0].text, "one\r\ntwo\r\n");
}

TEST(LyricsEquality, TextsCompareUnderCanonicalEquivalence) {
    const Lyrics::Line composed{1, QString("Caf\u00e9")};
    const Lyrics::Line decomposed{1, QString("Cafe\u0301")};
    // QString's own comparison works on code units and would tell these apart, so lines need a
    // comparison that normalises first.
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed, (Lyrics::Line{1.5, QString("Caf\u00e9")}));
    EXPECT_NE(composed, (Lyrics::Line{1, "Cafe"}));
    // Neither has lines, so the flags have to count in the comparison.
    EXPECT_NE(Lyrics::instrumental, (Lyrics{{}, false, false}));
    EXPECT_TRUE(Lyrics::instrumental.lines.empty());
}

TEST(LyricsJson, RoundTripsAndRefusesMissingOrMistypedKeys) {
    const Lyrics synced{{{1.5, "a"}, {2.25, ""}}, true, false};
    for (const Lyrics& lyrics : {synced, Lyrics::instrumental, Lyrics{{}, false, false}}) {
        const QByteArray json = QJsonDocument(lyrics.toJson()).toJson();
        EXPECT_EQ(Lyrics::fromJson(QJsonDocument::fromJson(json).object()), lyrics) << json.data();
    }
    const auto decode = [](const char* text) {
        return Lyrics::fromJson(QJsonDocument::fromJson(text).object());
    };
    // Unknown keys are skipped at both levels, and key order doesn't matter.
    EXPECT_EQ(decode(R"({"isInstrumental":false,"extra":1,"isSynced":true,
                         "lines":[{"text":"x","time":3,"more":null}]})"),
              (Lyrics{{{3, "x"}}, true, false}));
    // A missing flag is refused, not read as false; likewise 0 is no substitute for false, nor "1"
    // for 1.
    EXPECT_FALSE(decode(R"({"lines":[],"isSynced":false})"));
    EXPECT_FALSE(decode(R"({"lines":[],"isSynced":0,"isInstrumental":false})"));
    EXPECT_FALSE(
        decode(R"({"lines":[{"time":"1","text":"x"}],"isSynced":true,"isInstrumental":false})"));
    EXPECT_FALSE(decode(R"({"lines":[{"time":1}],"isSynced":true,"isInstrumental":false})"));
    EXPECT_FALSE(decode(R"({"lines":{},"isSynced":true,"isInstrumental":false})"));
    EXPECT_FALSE(Lyrics::fromJson(QJsonValue(3)));
}
