/*
 * Runs AgentTranscriptReader on real files and checks the rows, their numbers and the interruption
 * time it gives for Claude Code and Codex transcripts. A reader keeps its place, its chat and its
 * numbering between calls of read(), so the tests of growing, shrinking and replaced files hold on
 * to one reader, while those of fixed contents use a new one, mostly through readOnce. Large files
 * are read from a window at their end, which widens when it holds few rows. The last test ties
 * both ways together: reading in parts has to give what one read of the whole file gives.
 */
#include "TranscriptTestFiles.h"
#include "agents/AgentStatus.h"
#include "agents/AgentTranscriptReader.h"
#include "support/Mutations.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>

using namespace velmora;
using namespace velmora::test;
using Role = AgentChatMessage::Role;

namespace {

// One shared name: readOnce overwrites whatever the test wrote here before.
QString transcriptPath() {
    return home() + "/transcript.jsonl";
}

// Reads the bytes with a new reader, so numbering starts at 0. A failed read is recorded as a test
// failure and gives an empty transcript, which lets the caller go on without checking an optional.
AgentTranscript readOnce(CodingAgent agent, const QByteArray& bytes) {
    writeFile(transcriptPath(), bytes);
    AgentTranscriptReader reader(transcriptPath(), agent);
    auto transcript = reader.read();
    EXPECT_TRUE(transcript);
    return transcript.value_or(AgentTranscript{});
}

// Builds expected rows with consecutive ids from firstID. A reader that started over after two
// rows needs firstID 2, since it goes on numbering where it was.
QList<AgentChatMessage> rows(std::initializer_list<std::pair<Role, QString>> entries,
                             int firstID = 0) {
    QList<AgentChatMessage> result;
    for (const auto& [role, text] : entries)
        result.append({firstID++, role, text});
    return result;
}

QStringList phrasesOfToolRows(const QList<AgentChatMessage>& messages) {
    QStringList phrases;
    for (const AgentChatMessage& message : messages)
        if (message.role == Role::tool) phrases.append(AgentStatus::describe(message.text));
    return phrases;
}

QDateTime utc(const char* iso) {
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toUTC();
}

} // namespace

TEST(AgentTranscriptReader, ReadsAClaudeCodeSession) {
    AgentTranscriptReader reader(fixturePath("claude-session.jsonl"), CodingAgent::claude);
    const auto transcript = reader.read();
    ASSERT_TRUE(transcript);
    // The interruption is a row like the others and takes a number: the ten rows have ids 0 to 9,
    // with "Stopped" at 7.
    EXPECT_EQ(transcript->messages, rows({
                                        {Role::user, "Fix the build\n\nIt fails on main.c"},
                                        {Role::assistant, "I'll read the file."},
                                        {Role::tool, "Read  main.c"},
                                        {Role::tool, "Bash  Build the project"},
                                        {Role::tool, "Tool  TODO"},
                                        {Role::tool, "mcp__github__search  build failure"},
                                        {Role::tool, "TodoWrite"},
                                        {Role::interrupted, "Stopped"},
                                        {Role::user, "Only the tests, please"},
                                        {Role::assistant, "All tests pass.\nTwo were flaky."},
                                    }));
    EXPECT_EQ(transcript->interruptedAt, utc("2026-12-14T09:01:00.250Z"));
    EXPECT_EQ(phrasesOfToolRows(transcript->messages),
              QStringList({"Reading main.c", "Build the project", "Tool TODO", "Using github",
                           "Planning"}));
}

TEST(AgentTranscriptReader, ReadsACodexSession) {
    AgentTranscriptReader reader(fixturePath("codex-session.jsonl"), CodingAgent::codex);
    const auto transcript = reader.read();
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->messages, rows({
                                        {Role::user, "Add a test\nfor the parser"},
                                        {Role::tool, "shell  bash -lc ls -la"},
                                        {Role::tool, "exec_command  cargo build"},
                                        {Role::tool, "Tool"},
                                        {Role::tool, "Shell  make test"},
                                        {Role::tool, "Shell"},
                                        {Role::tool, "apply_patch"},
                                        {Role::tool, "Shell  git status"},
                                        {Role::assistant, "Added the test.\nIt passes."},
                                        // Codex writes no interruption marker of its own.
                                        {Role::user, "[Request interrupted by user]"},
                                    }));
    // The marker text in the last row stays an ordinary user message for Codex, so it sets no time
    // either.
    EXPECT_EQ(transcript->interruptedAt, std::nullopt);
    EXPECT_EQ(
        phrasesOfToolRows(transcript->messages),
        QStringList({"Running bash -lc ls -la", "Running cargo build", "Tool", "Running make test",
                     "Running a command", "Editing files", "Running git status"}));
}

// Covers lines that give one row or none. A side chain, a message that is a plain string, or a
// stray string among the content blocks makes the whole line count for nothing, even if it also
// holds valid text. A tool call is more lenient: when its detail is unusable, as with a blank
// description or a number within the command list, the row keeps the bare tool name.
TEST(AgentTranscriptReader, ReadsSingleLines) {
    const QString longText(1201, QChar('a'));
    struct Case {
        CodingAgent agent;
        QByteArray line;
        QList<AgentChatMessage> rows;
    };
    // A text may have 1200 characters. One of 1201 is cut to 1199 plus an ellipsis, which makes
    // 1200 again, and one of 300,000 ends up just as long. In the last case the command runs to
    // its closing quote: the escaped quotes inside do not end it, and their backslashes stay in
    // the row.
    const Case cases[] = {
        {CodingAgent::claude, claudeUser(longText),
         rows({{Role::user, longText.left(1199) + QChar(0x2026)}})},
        {CodingAgent::claude, claudeUser(longText.left(1200)),
         rows({{Role::user, longText.left(1200)}})},
        {CodingAgent::claude, claudeUser(QString(300'000, QChar('b'))),
         rows({{Role::user, QString(1199, QChar('b')) + QChar(0x2026)}})},
        {CodingAgent::claude, claudeUser("   <system-reminder>x</system-reminder>"), {}},
        {CodingAgent::claude, claudeUser("\\t \\n "), {}},
        {CodingAgent::claude,
         R"({"type":"assistant","isSidechain":true,"message":{"content":[{"type":"text","text":"x"}]}})",
         {}},
        {CodingAgent::claude, R"({"type":"user","message":"hello"})", {}},
        {CodingAgent::claude,
         R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"}, "stray"]}})",
         {}},
        {CodingAgent::claude,
         R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":"ls","description":"  "}}]}})",
         rows({{Role::tool, "Bash"}})},
        {CodingAgent::claude,
         R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":{"file_path":"/src/app/main.c"}}]}})",
         rows({{Role::tool, "Read  main.c"}})},
        {CodingAgent::codex,
         R"({"type":"event_msg","payload":{"type":"message","role":"user","content":[{"text":"x"}]}})",
         {}},
        {CodingAgent::codex,
         R"({"type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"ls\",3]}"}})",
         rows({{Role::tool, "shell"}})},
        {CodingAgent::codex,
         R"({"type":"response_item","payload":{"type":"custom_tool_call","name":"exec","input":"cmd:\"echo \\\"hi\\\"\""}})",
         rows({{Role::tool, R"(Shell  echo \"hi\")"}})},
    };
    for (const Case& c : cases) {
        // Shortened because one of the lines is over 300,000 bytes long.
        SCOPED_TRACE(c.line.left(120).toStdString());
        // The raw JSON cases have no line end of their own, and a line without one would be left
        // waiting. For claudeUser lines this adds an empty line, which gives no row.
        EXPECT_EQ(readOnce(c.agent, c.line + "\n").messages, c.rows);
    }
}

TEST(AgentTranscriptReader, KeepsTheTimeOfTheLastInterruptionInFileOrder) {
    struct Case {
        QByteArray lines;
        std::optional<QDateTime> interruptedAt;
    };
    const QString marker = "[Request interrupted by user for tool use]";
    // A time needs a zone to count: 10:00:00.5+01:00 becomes 09:00:00.500 UTC, while 09:00:00
    // without a zone gives nothing. A single space before the marker is enough to make it an
    // ordinary message.
    const Case cases[] = {
        {claudeUser(marker, "2026-12-14T09:00:00Z"), utc("2026-12-14T09:00:00Z")},
        {claudeUser(marker, "2026-12-14T10:00:00.5+01:00"), utc("2026-12-14T09:00:00.500Z")},
        // A later marker wins although its time is earlier; one without a usable time keeps it.
        {claudeUser(marker, "2026-12-14T09:00:00Z") + claudeUser(marker, "2026-12-14T08:00:00Z") +
             claudeUser(marker, "yesterday") + claudeUser(marker),
         utc("2026-12-14T08:00:00Z")},
        {claudeUser(marker, "2026-12-14T09:00:00"), std::nullopt},
        {claudeUser(" " + marker, "2026-12-14T09:00:00Z"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        EXPECT_EQ(readOnce(CodingAgent::claude, c.lines).interruptedAt, c.interruptedAt);
    }
}

TEST(AgentTranscriptReader, FollowsAppendsAndWaitsForTheEndOfALine) {
    const QString path = transcriptPath();
    writeFile(path, "");
    AgentTranscriptReader reader(path, CodingAgent::claude);
    // An empty file is a successful read of an empty transcript, unlike a file that cannot be
    // opened, which gives nullopt.
    EXPECT_EQ(reader.read(), AgentTranscript{});

    writeFile(path, claudeUser("one"), true);
    writeFile(path, claudeUser("two").chopped(1), true); // still being written
    EXPECT_EQ(reader.read()->messages, rows({{Role::user, "one"}}));
    // Reading again without new bytes must neither repeat "one" nor take the unfinished "two",
    // whose bytes still have to be there when the line ends.
    EXPECT_EQ(reader.read()->messages, rows({{Role::user, "one"}}));

    // The chopped byte was the newline, so this completes the line, and the carriage return before
    // it must not spoil the JSON.
    writeFile(path, "\r\n", true);
    EXPECT_EQ(reader.read()->messages, rows({{Role::user, "one"}, {Role::user, "two"}}));
    EXPECT_EQ(reader.read()->messages, rows({{Role::user, "one"}, {Role::user, "two"}}));
}

TEST(AgentTranscriptReader, KeepsTheLastFortyRowsWithoutRenumbering) {
    QByteArray lines;
    for (int i = 0; i < 41; ++i)
        lines += claudeUser(QString::number(i));
    // The 41 rows are numbered 0 to 40. Row 0 drops out, and the others keep their numbers instead
    // of moving down by one.
    const auto messages = readOnce(CodingAgent::claude, lines).messages;
    ASSERT_EQ(messages.size(), 40);
    EXPECT_EQ(messages.front(), (AgentChatMessage{1, Role::user, "1"}));
    EXPECT_EQ(messages.back(), (AgentChatMessage{40, Role::user, "40"}));
}

TEST(AgentTranscriptReader, StartsOverWithNewNumbersWhenTheFileGetsShorter) {
    const QString path = transcriptPath();
    writeFile(path, claudeUser("one") + claudeUser("two"));
    AgentTranscriptReader reader(path, CodingAgent::claude);
    ASSERT_EQ(reader.read()->messages.size(), 2);
    writeFile(path, claudeUser("new"));
    // The old rows had ids 0 and 1. The new row gets 2, so an id is not used again for a different
    // text.
    EXPECT_EQ(reader.read()->messages, rows({{Role::user, "new"}}, 2));
}

// A new file under the path is read from its start even when it is not shorter; a
// growth larger than the largest tail window (a sparse gap here) is read as a tail
// read, starting from an empty chat, and never loaded whole.
TEST(AgentTranscriptReader, StartsOverForAnotherFileOrAGrowthBeyondTheLargestWindow) {
    const QString path = transcriptPath();
    // Longer than the two rows each round starts with, so the size alone does not show that the
    // file was replaced.
    const QByteArray later = claudeUser("three") + claudeUser("four") + claudeUser("five");
    const std::function<void()> changes[] = {
        [&] {
            // Writing beside the path and renaming over it gives the path a different file, where
            // writing to the path itself would change the old one.
            writeFile(path + ".new", later);
            ASSERT_EQ(::rename(qPrintable(path + ".new"), qPrintable(path)), 0);
        },
        [&] {
            QFile file(path);
            ASSERT_TRUE(file.resize(7'000'000));
            // The newline ends the line that the gap belongs to. Without it, "three" would be part
            // of that line and be lost.
            writeFile(path, "\n" + later, true);
        },
    };
    for (const auto& change : changes) {
        // Each round writes the starting rows afresh and makes its own reader, so the first change
        // leaves nothing behind for the second.
        writeFile(path, claudeUser("one") + claudeUser("two"));
        AgentTranscriptReader reader(path, CodingAgent::claude);
        ASSERT_EQ(reader.read()->messages.size(), 2);
        change();
        // Each tail pass numbers on, so only the texts are compared here.
        auto texts = [&] {
            QStringList result;
            const auto transcript = reader.read();
            for (const AgentChatMessage& message : transcript.value_or(AgentTranscript{}).messages)
                result.append(message.text);
            return result;
        };
        EXPECT_EQ(texts(), QStringList({"three", "four", "five"}));
        // After starting over, the reader has to follow appends again from the new end, adding
        // "six" without repeating the three rows before it.
        writeFile(path, claudeUser("six"), true);
        EXPECT_EQ(texts(), QStringList({"three", "four", "five", "six"}));
    }
}

TEST(AgentTranscriptReader, GivesNothingForAFileItCannotOpen) {
    AgentTranscriptReader missing(home() + "/missing.jsonl", CodingAgent::claude);
    EXPECT_EQ(missing.read(), std::nullopt);
    AgentTranscriptReader folder(home(), CodingAgent::claude);
    EXPECT_EQ(folder.read(), std::nullopt);
    // Not a file to read: opening a FIFO without a writer would wait for good.
    ASSERT_EQ(::mkfifo(qPrintable(home() + "/fifo"), 0600), 0);
    // The path exists, so the reader has to find out that it is no regular file before a blocking
    // open.
    AgentTranscriptReader fifo(home() + "/fifo", CodingAgent::claude);
    EXPECT_EQ(fifo.read(), std::nullopt);

    writeFile(home() + "/missing.jsonl", claudeUser("late"));
    // The reader that failed above succeeds once the file exists, and the failed read has used up
    // no number.
    EXPECT_EQ(missing.read()->messages, rows({{Role::user, "late"}}));
}

// 1,000,000 bytes whose last 400,000 hold five rows: the second, wider window covers
// the whole file from its first byte.
TEST(AgentTranscriptReader, WidensTheTailWindowWhenItHoldsFewRows) {
    QByteArray early;
    for (int i = 0; i < 50; ++i)
        early += claudeUser("early " + QString::number(i));
    QByteArray late;
    for (int i = 0; i < 5; ++i)
        late += claudeUser("late " + QString::number(i));
    // Filler brings the tail to exactly 400,000 bytes, the size of the first window, so that the
    // first pass finds the five late rows and none of the early ones.
    const QByteArray tail = filler(400'000 - late.size()) + late;
    const QByteArray bytes = early + filler(1'000'000 - early.size() - tail.size()) + tail;
    ASSERT_EQ(bytes.size(), 1'000'000);

    const auto messages = readOnce(CodingAgent::claude, bytes).messages;
    ASSERT_EQ(messages.size(), 40);
    // The first pass numbered five rows; the second numbers on from there.
    EXPECT_EQ(messages.front(), (AgentChatMessage{20, Role::user, "early 15"}));
    EXPECT_EQ(messages.back(), (AgentChatMessage{59, Role::user, "late 4"}));
}

TEST(AgentTranscriptReader, DropsTheFirstLineOfATailWindowEvenWhenItIsWhole) {
    QByteArray rowsInWindow;
    for (int i = 0; i < 20; ++i)
        rowsInWindow += claudeUser("row " + QString::number(i));
    const QByteArray first = claudeUser("first in window");
    // The size has to be exact. With a smaller block the window would begin in the filler before
    // it, and "first in window" would no longer be the line that is dropped.
    const QByteArray window =
        first + filler(400'000 - first.size() - rowsInWindow.size()) + rowsInWindow;
    ASSERT_EQ(window.size(), 400'000);

    const auto messages = readOnce(CodingAgent::claude, filler(1000) + window).messages;
    // Twenty rows are enough for the reader to stay with this window. A wider one would reach the
    // start of the file and bring "first in window" back as a row.
    ASSERT_EQ(messages.size(), 20);
    EXPECT_EQ(messages.front().text, "row 0");
}

// Mutated transcripts, written in two parts with a read after each: the rows read as the
// file grew are the rows a new reader reads from the whole file, at most maxMessages of
// them, numbered in order; each tool row has a phrase.
TEST(AgentTranscriptReader, RandomisedTranscriptsReadTheSameInPartsAsWhole) {
    QList<QByteArray> seeds;
    for (const char* name : {"claude-session.jsonl", "codex-session.jsonl"}) {
        QFile file(fixturePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        seeds << file.readAll();
    }
    // Sixty rows are more than a chat keeps, so this seed also tests the limit of maxMessages.
    seeds << claudeUser("x").repeated(60) + filler(300);
    test::Mutations inputs(seeds,
                           test::jsonTokens() + QList<QByteArray>{"\n{\"type\":\"user\",",
                                                                  "\"tool_use\"", "\"content\":[",
                                                                  "\"response_item\""},
                           400);
    while (inputs.more()) {
        const QByteArray data = inputs.next();
        // Mutated bytes may not be printable, so a failure shows them as base64, from which the
        // input can be rebuilt.
        const std::string shown = inputs.where() + ": " + data.toBase64().toStdString();
        // The agent goes by the count and not by the seed, so a parser can also meet the other
        // agent's format.
        const CodingAgent agent = inputs.done() % 2 ? CodingAgent::claude : CodingAgent::codex;
        // The upper bound of bounded() is exclusive, so the + 1 lets the cut fall at the very end.
        // For 10 bytes it is 0 to 10, and either part may be empty.
        const qsizetype cut = qsizetype(inputs.random().bounded(quint32(data.size() + 1)));
        writeFile(transcriptPath(), data.first(cut));
        AgentTranscriptReader growing(transcriptPath(), agent);
        // This read has to happen before the rest is written: it leaves the reader in the middle
        // of the file, often within a line, which is the state under test.
        ASSERT_TRUE(growing.read()) << shown;
        writeFile(transcriptPath(), data.mid(cut), true);
        const auto grown = growing.read();
        ASSERT_TRUE(grown) << shown;
        AgentTranscriptReader whole(transcriptPath(), agent);
        const auto expected = whole.read();
        ASSERT_TRUE(expected) << shown;
        if (!expected->messages.isEmpty()) inputs.keep(data);
        // Equal sizes have to be asserted before the loop, which uses one index for both lists.
        ASSERT_EQ(grown->messages.size(), expected->messages.size()) << shown << " cut " << cut;
        ASSERT_LE(grown->messages.size(), AgentTranscriptReader::maxMessages);
        for (qsizetype i = 0; i < grown->messages.size(); ++i) {
            ASSERT_EQ(grown->messages[i].role, expected->messages[i].role) << shown;
            ASSERT_EQ(grown->messages[i].text, expected->messages[i].text) << shown;
            if (i > 0) {
                // Ids have to rise within one reader's rows, but they are not compared between the
                // two readers.
                ASSERT_GT(grown->messages[i].id, grown->messages[i - 1].id);
            }
            if (grown->messages[i].role == Role::tool) {
                ASSERT_FALSE(AgentStatus::describe(grown->messages[i].text).isEmpty()) << shown;
            }
        }
        ASSERT_EQ(grown->interruptedAt, expected->interruptedAt) << shown;
    }
}
