/*
 * Checks how a JSON hook payload becomes an AgentEvent, or nothing when its hook_event_name is
 * missing or not recognised. Tables of payloads go through AgentEvent::make and are compared with
 * whole expected values. Free text passes through AgentEvent::line, which is tested on fixed cases
 * and then against referenceLine, a slow second implementation fed with random text from
 * trickyText. The string view form of line also takes a flag saying whether the text ends there,
 * and returns a settled flag beside the line. The last tests cover the agents' raw names and the
 * order in which an agent's app is looked up.
 */
#include "agents/AgentEvent.h"
#include "activity/CodingAgent.h"
#include "fakes/FakeAppLocator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Malformed JSON yields an empty object here, not an error, so a typo in a test payload looks like
// a payload without a hook_event_name.
QJsonObject eventJson(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// A refused payload is recorded as a failure and a default Kind is returned, so a table-driven
// test carries on with its remaining cases.
AgentEvent::Kind kindOf(const char* payload) {
    auto event = AgentEvent::make(CodingAgent::codex, eventJson(payload));
    EXPECT_TRUE(event.has_value()) << payload;
    return event ? event->kind : AgentEvent::Kind{};
}

} // namespace

TEST(AgentEvent, ReadsTheCommonFieldsOfEveryKind) {
    // The trailing slash of cwd must not empty the project name: "/Users/a/src/app/" still gives
    // "app", while the folder keeps its slash. The prompt is cut at its line break and its tab and
    // runs of spaces become single spaces.
    auto event = AgentEvent::make(CodingAgent::codex, eventJson(R"({
        "hook_event_name": "UserPromptSubmit", "session_id": "s-1", "cwd": "/Users/a/src/app/",
        "prompt": "  fix\tthe   build \n and more", "transcript_path": "/t/s-1.jsonl"})"));
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, (AgentEvent{CodingAgent::codex, "s-1", "app", "/Users/a/src/app/",
                                  "fix the build", "/t/s-1.jsonl", AgentEvent::Working{}}));

    // Values of the wrong JSON type count as absent: session 7 becomes an empty string, and cwd 1
    // leaves both the project empty and the folder unset. The event itself is still made.
    auto bare =
        AgentEvent::make(CodingAgent::claude,
                         eventJson(R"({"hook_event_name": "Stop", "session_id": 7, "cwd": 1})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (AgentEvent{CodingAgent::claude, "", "", std::nullopt, std::nullopt,
                                 std::nullopt, AgentEvent::Finished{}}));
}

TEST(AgentEvent, RefusesPayloadsWithoutAKnownHookEventName) {
    // Names are matched with their case, so "stop" is refused although "Stop" is accepted.
    for (const char* payload :
         {R"({"session_id": "s"})", R"({"hook_event_name": 3})",
          R"({"hook_event_name": "PreToolUse"})", R"({"hook_event_name": "stop"})"})
        EXPECT_FALSE(AgentEvent::make(CodingAgent::claude, eventJson(payload))) << payload;
}

TEST(AgentEvent, ChoosesTheKindFromTheHookEventName) {
    using NI = AgentEvent::NeedsInput;
    struct Case {
        const char* payload;
        AgentEvent::Kind kind;
    };
    // A notification is idle either by its type or by a phrase in its message, whatever the case
    // of the letters. For a permission request a command string is cleaned and preferred; a
    // command that is an array falls back to the tool name, which is inserted with its spaces
    // untouched. With neither of them there is no reason text.
    const Case cases[] = {
        {R"({"hook_event_name": "Notification", "notification_type": "idle_prompt"})",
         NI{std::nullopt, true}},
        {R"({"hook_event_name": "Notification", "message": "Claude is WAITING FOR YOUR INPUT"})",
         NI{"Claude is WAITING FOR YOUR INPUT", true}},
        {R"({"hook_event_name": "Notification", "notification_type": "permission_prompt",
            "message": "Claude needs your permission\nto use Bash"})",
         NI{"Claude needs your permission", false}},
        {R"({"hook_event_name": "PermissionRequest", "tool_name": "Bash",
            "tool_input": {"command": "  rm   -rf  build\nsecond line"}})",
         NI{"Wants to run rm -rf build", false}},
        {R"({"hook_event_name": "PermissionRequest", "tool_name": "  Web Fetch ",
            "tool_input": {"command": ["rm", "-rf"]}})",
         NI{"Wants to use   Web Fetch ", false}},
        {R"({"hook_event_name": "PermissionRequest", "tool_input": "ls"})",
         NI{std::nullopt, false}},
        {R"({"hook_event_name": "Stop", "last_assistant_message": "\n\n Done.\nDetails"})",
         AgentEvent::Finished{"Done."}},
        {R"({"hook_event_name": "Stop"})", AgentEvent::Finished{}},
        {R"({"hook_event_name": "SessionEnd"})", AgentEvent::Ended{}},
        {R"({"hook_event_name": "Interrupt"})", AgentEvent::Ended{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindOf(c.payload), c.kind) << c.payload;
}

TEST(AgentEvent, IdlePhraseCountsOnlyWithinTheCleanedReason) {
    // The message has 130 + 23 = 153 characters, so cleaning keeps 139 of them and adds an
    // ellipsis. What remains ends in " waiting …", and the idle phrase is no longer there to be
    // found.
    const QString far = QString(130, QLatin1Char('x')) + " waiting for your input";
    QJsonObject payload{{"hook_event_name", "Notification"}, {"message", far}};
    auto event = AgentEvent::make(CodingAgent::claude, payload);
    ASSERT_TRUE(event);
    EXPECT_FALSE(std::get<AgentEvent::NeedsInput>(event->kind).isIdle);
}

TEST(AgentEvent, LineCleansFreeTextToOneShortLine) {
    const QString x139(139, QLatin1Char('x'));
    struct Case {
        QJsonValue value;
        std::optional<QString> expected;
    };
    // The limit is 140 characters including the ellipsis: 139 x and "y" stay whole, while one more
    // letter leaves the 139 x and the ellipsis. Lines without visible text are skipped, and text
    // with no visible line gives no value rather than an empty string.
    const Case cases[] = {
        {QString(" \n\t \r\n  first   visible\u00a0\u2003line  \nnext"), "first visible line"},
        {QString("one\u2028two"), "one"},
        {QString("\u0085\r\rthree"), "three"},
        {QString(" \t\n\r\n \u2029 "), std::nullopt},
        {QString(), std::nullopt},
        {QJsonValue(42), std::nullopt},
        {QJsonValue(), std::nullopt},
        {x139 + "y", x139 + "y"},
        {x139 + "yz", x139 + QChar(0x2026)},
        // Characters are user-perceived: an accented letter is one of 140, not two.
        {QString(140, QChar(0x00e9)).replace(QChar(0x00e9), QString("e\u0301")),
         QString(140, QChar(0x00e9)).replace(QChar(0x00e9), QString("e\u0301"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentEvent::line(c.value), c.expected) << c.value.toString().toStdString();
}

namespace {

// The cleaner written out as its rule reads: every character of the text, then lines,
// then words. Slow, and plainly right.
std::optional<QString> referenceLine(const QString& text) {
    // Splitting into graphemes first makes the later length check count what a reader sees, and
    // keeps "\r\n" together as one line break.
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype start = 0; finder.toNextBoundary() != -1; start = finder.position())
        characters.append(text.mid(start, finder.position() - start));
    // The first code point decides the class of a whole character, so a "\r\n" pair is judged by
    // its "\r".
    auto first = [](const QString& c) { return c.toUcs4().value(0); };
    auto isNewline = [&](const QString& c) {
        const char32_t u = first(c);
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    auto isSpace = [&](const QString& c) { return first(c) != 0 && QChar::isSpace(first(c)); };
    // Starts with one empty piece so that back() is valid, and opens another only after a piece
    // that has content. Runs of separators therefore leave no empty pieces: "a", " ", " ", "b"
    // gives two pieces. A last empty piece is dropped, so separators alone give an empty list.
    auto split = [](const QStringList& list, auto separator) {
        QList<QStringList> pieces{{}};
        for (const QString& c : list) {
            if (!separator(c))
                pieces.back().append(c);
            else if (!pieces.back().isEmpty())
                pieces.append(QStringList());
        }
        if (pieces.back().isEmpty()) pieces.removeLast();
        return pieces;
    };
    for (const QStringList& line : split(characters, isNewline)) {
        const auto words = split(line, isSpace);
        // A line holding only white space has no words, so the search moves on to the next line.
        if (words.isEmpty()) continue;
        QStringList joined;
        for (const QStringList& word : words) {
            if (!joined.isEmpty()) joined.append(" ");
            // Appending a list adds its elements one by one, so the size of joined counts
            // characters, with the single spaces between words included.
            joined.append(word);
        }
        if (joined.size() > 140) return joined.mid(0, 139).join(QString()) + QChar(0x2026);
        return joined.join(QString());
    }
    return std::nullopt;
}

// Text made of pieces that test the edges of characters, lines and words. Combining marks
// right after white space stay out: given a whole text, the boundary finder sometimes
// splits them from the white space depending on the scripts of the text that follows,
// and the cleaner, which stops at the end of the first line, cannot know that text.
QString trickyText(QRandomGenerator& random, int pieces) {
    // Several pieces change meaning beside each other: "\r" followed by "\n" fuses into one break,
    // two regional indicators into one flag, and the two lone surrogates into a valid pair.
    static const QStringList parts = {"a",
                                      "word",
                                      " ",
                                      "  ",
                                      "\t",
                                      "\n",
                                      "\r\n",
                                      "\r",
                                      "\u0085",
                                      "\u2028",
                                      "\u00a0",
                                      "\u3000",
                                      "e\u0301",
                                      "\U0001F1EB",
                                      "\U0001F1F7",
                                      "\U0001F469\u200D\U0001F4BB",
                                      "\u200D",
                                      QString(QChar(0xD800)),
                                      QString(QChar(0xDC00)),
                                      "\u1100\u1161",
                                      "\u0600",
                                      "x\uFE0F",
                                      "\U0001F44D\U0001F3FD",
                                      "\u0915\u094D\u0937",
                                      "\u00e9",
                                      "abcdefghijklmnopqrstuvwxyz"};
    QString text;
    for (int i = 0; i < pieces; ++i)
        text += parts[random.bounded(parts.size())];
    return text;
}

} // namespace

TEST(AgentEvent, LineAgreesWithTheRuleOnTrickyText) {
    // The fixed seed repeats the same texts on each run, so a failing round can be reproduced from
    // its number.
    QRandomGenerator random(12);
    for (int round = 0; round < 3000; ++round) {
        // Long enough, now and then, to cross the cleaner's windows of 256 code units.
        const int pieces = round % 10 == 0 ? 400 : int(random.bounded(1, 80));
        const QString text = trickyText(random, pieces);
        const auto expected = referenceLine(text);
        // Printed as hexadecimal code units because the text may hold unpaired surrogates and
        // invisible characters that a plain message would lose.
        QString units;
        for (QChar c : text)
            units += QString::number(c.unicode(), 16) + ' ';
        ASSERT_EQ(AgentEvent::line(QJsonValue(text)), expected)
            << round << ": " << units.toStdString();
        // A beginning of the text either settles the same line or asks for more.
        const qsizetype cut = random.bounded(text.size() + 1);
        const auto part = AgentEvent::line(QStringView(text).first(cut), cut == text.size());
        // An unsettled answer is not compared, since the missing text could still change the line.
        if (part.settled) {
            ASSERT_EQ(part.line, expected) << round << " cut at " << cut;
        }
    }
}

TEST(AgentEvent, LineReadsOnlyTheFirstLineOfALongText) {
    const QString rest = QString("more text\n").repeated(100000);
    EXPECT_EQ(AgentEvent::line(QJsonValue("\n\n  first  line\n" + rest)), "first line");
    const QString longLine = QString("word ").repeated(100000);
    // In 140 characters fit 27 times "word " (135), one more "word" (139) and the ellipsis.
    EXPECT_EQ(AgentEvent::line(QJsonValue(longLine))->size(), 140);
    // There is no line break in these 1000 units, yet the answer is settled: the line is already
    // past 140 characters, so later text cannot alter it.
    const auto part = AgentEvent::line(QStringView(longLine).first(1000), false);
    EXPECT_TRUE(part.settled);
    EXPECT_EQ(part.line, AgentEvent::line(QJsonValue(longLine)));
    // A short start without a line break stays open, as does an empty one. The same empty text is
    // settled once it is known to be complete.
    EXPECT_FALSE(AgentEvent::line(u"  only the start", false).settled);
    EXPECT_FALSE(AgentEvent::line(u"", false).settled);
    EXPECT_TRUE(AgentEvent::line(u"", true).settled);
}

TEST(AgentEvent, KindNamesCarryNoPayload) {
    // Exact comparison shows that the texts held by a kind do not leak into its name.
    EXPECT_EQ(AgentEvent::kindName(AgentEvent::NeedsInput{"secret", false}), "needsInput");
    EXPECT_EQ(AgentEvent::kindName(AgentEvent::Finished{"secret"}), "finished");
    EXPECT_EQ(AgentEvent::kindName(AgentEvent::Working{}), "working");
    EXPECT_EQ(AgentEvent::kindName(AgentEvent::Ended{}), "ended");
}

TEST(CodingAgent, RawValuesAreExactAgentNames) {
    // Neither case nor surrounding space is forgiven, so an unknown spelling gives no agent
    // instead of a near match.
    EXPECT_EQ(fromRaw<CodingAgent>("claude"), CodingAgent::claude);
    EXPECT_EQ(fromRaw<CodingAgent>("codex"), CodingAgent::codex);
    EXPECT_EQ(fromRaw<CodingAgent>("Claude"), std::nullopt);
    EXPECT_EQ(fromRaw<CodingAgent>(" codex"), std::nullopt);
    EXPECT_EQ(allCases<CodingAgent>(), (std::array{CodingAgent::claude, CodingAgent::codex}));
}

TEST(CodingAgent, AppURLTriesTheBundleIdentifiersInOrder) {
    test::FakeAppLocator locator;
    EXPECT_EQ(appURL(CodingAgent::codex, locator), std::nullopt);
    // With nothing installed both identifiers are asked for, which makes their order visible.
    EXPECT_EQ(locator.lookups, QStringList({"com.openai.codex", "com.openai.chat"}));

    locator.installed["com.openai.chat"] = QUrl("file:///apps/chat.desktop");
    EXPECT_EQ(appURL(CodingAgent::codex, locator), QUrl("file:///apps/chat.desktop"));
    // The first identifier wins even though the second was installed earlier and is still there.
    locator.installed["com.openai.codex"] = QUrl("file:///apps/codex.desktop");
    EXPECT_EQ(appURL(CodingAgent::codex, locator), QUrl("file:///apps/codex.desktop"));

    locator.installed["com.anthropic.claudefordesktop"] = QUrl("file:///apps/claude.desktop");
    EXPECT_EQ(appURL(CodingAgent::claude, locator), QUrl("file:///apps/claude.desktop"));
}
