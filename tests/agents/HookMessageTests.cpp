/*
 * Checks the fast reading of hook messages against the plain way through Qt's JSON parser: the
 * same bytes go down both paths, and the resulting events, or the lack of a message, must agree. A
 * message is a line naming the agent followed by a JSON object. One table of payloads, valid and
 * broken, feeds the tests of whole messages, of cut and piecewise ones, of the event name and of
 * mutated input. Expected results mostly come from the plain path rather than being written out,
 * so a new payload needs no answer beside it.
 */
#include "agents/AgentListener.h"
#include "agents/HookMessage.h"
#include "support/Mutations.h"

#include <QJsonObject>
#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// What the listener makes of `data` the plain way: Qt's parser, then the event.
std::optional<std::optional<AgentEvent>> plainly(const QByteArray& data) {
    // The outer optional is empty when the bytes are no message, the inner one when a message
    // makes no event. Keeping them apart lets a comparison catch one path accepting what the other
    // refuses, even where neither gives an event.
    const auto message = AgentListener::message(data);
    if (!message) return std::nullopt;
    return AgentEvent::make(message->agent, message->payload);
}

// The same two levels as in plainly, but the event is made from the fields the reader picked out
// instead of from a parsed JSON object.
std::optional<std::optional<AgentEvent>> fast(const QByteArray& data) {
    const auto message = HookMessage::read(data);
    if (!message) return std::nullopt;
    return AgentEvent::make(message->agent, message->fields);
}

// In the raw strings, backslash sequences reach the parser as JSON escapes; the ordinary literals
// are there to hold real control bytes, a byte-order mark and malformed UTF-8. The event name test
// takes payloads[1] by its index, so that entry must keep its place.
const QByteArray payloads[] = {
    R"({"hook_event_name": "Stop", "session_id": "s-1", "last_assistant_message": "All done."})",
    R"({"hook_event_name": "UserPromptSubmit", "session_id": "s", "cwd": "/home/a/src/app/",
        "prompt": "  fix\tthe   build \n and more", "transcript_path": "/t/s.jsonl",
        "extra": [1, -2.5, 0, true, false, null, {"a": [[]]}, "x"]})",
    R"({"hook_event_name": "Notification", "notification_type": "idle_prompt"})",
    R"({"hook_event_name": "Notification", "message": "\n\n Claude is WAITING FOR YOUR INPUT"})",
    R"({"hook_event_name": "PermissionRequest", "tool_name": "Bash",
        "tool_input": {"command": "  rm   -rf  build\nsecond line", "command": "ls\n -la"}})",
    R"({"hook_event_name": "PermissionRequest", "tool_name": "  Web Fetch ",
        "tool_input": {"command": ["rm", "-rf"]}})",
    R"({"hook_event_name": "PermissionRequest", "tool_input": "ls"})",
    // Escapes, surrogates, UTF-8 and keys written with escapes.
    R"({"hook_event_name": "UserPromptSubmit", "\u0070rompt": "caf\u00e9 \ud83d\ude00 \ud800 \"q\" \\ \/ \b\f\r\t",
        "cwd": "/h/\u00e9t\u00e9", "session_id": "ünï©ødé 😀"})",
    // The last of two values of a key counts.
    R"({"hook_event_name": "Stop", "hook_event_name": "SessionEnd"})",
    R"({"hook_event_name": "Stop", "session_id": 7, "cwd": 1, "prompt": null})",
    R"({"hook_event_name": "PreToolUse"})",
    R"({"session_id": "s"})",
    R"({})",
    // Outside the strict form: Qt's parser decides.
    "\xef\xbb\xbf{\"hook_event_name\": \"Stop\"}",
    "{\"hook_event_name\": \"Stop\", \"last_assistant_message\": \"raw\tcontrol\x01\"}",
    R"({"hook_event_name": "Stop", "n": 1e5, "last_assistant_message": "\x escape"})",
    R"({"hook_event_name": "Stop", "n": 1e400})",
    R"({"hook_event_name": "Stop", "n": 1., "m": .5})",
    R"({"hook_event_name": "Stop", "n": 01})",
    R"({"hook_event_name": "Stop", "n": -})",
    R"({"hook_event_name": "Stop",})",
    R"({"hook_event_name": "Stop"} {})",
    R"({"hook_event_name": "Stop"} x)",
    R"({"hook_event_name": "Stop"]})",
    R"({"hook_event_name": "Stop", "m": "\u12"})",
    "{\"hook_event_name\": \"Stop\", \"m\": \"\xc0\x80\"}",
    "{\"hook_event_name\": \"Stop\", \"m\": \"\xed\xa0\x80\"}",
    "{\"hook_event_name\": \"Stop\", \"m\": \"\xef\xbf\xbe\"}",
    R"([{"hook_event_name": "Stop"}])",
    R"("text")",
};

} // namespace

TEST(HookMessage, ReadsWhatQtsParserReadsAndMakesTheSameEvent) {
    for (const QByteArray& payload : payloads) {
        // The heads vary the agent's line by surrounding white space, a carriage return and a
        // capital letter; whether each one is accepted is left to the comparison.
        for (const QByteArray& head : {QByteArray("claude\n"), QByteArray(" codex\t\n"),
                                       QByteArray("claude\r\n"), QByteArray("Claude\n")}) {
            // The two bytes of white space after the payload are why the cuts below stop before
            // size() - 2: the longest has size() - 3 bytes and still lacks the payload's last
            // byte.
            const QByteArray data = head + payload + "\n ";
            EXPECT_EQ(fast(data), plainly(data)) << data.toStdString();
            // Until its last byte has come there is no message.
            for (qsizetype cut = 0; cut < data.size() - 2; ++cut)
                ASSERT_EQ(fast(data.first(cut)), plainly(data.first(cut)))
                    << data.first(cut).toStdString();
        }
    }
}

TEST(HookMessage, ReadsOnlyTheFirstLineOfALongText) {
    // Each repeat is 15 bytes of JSON text, so about 1.5 MB follow the line that is wanted, with
    // escaped quotes all the way that must not end the text.
    const QByteArray rest = QByteArray("more \\\"text\\\"\\n").repeated(100000);
    const QByteArray data = R"(claude
{"hook_event_name": "UserPromptSubmit", "prompt": "\n  first\u00a0line\n)" +
                            rest + R"(", "session_id": "s"})";
    const auto message = HookMessage::read(data);
    ASSERT_TRUE(message);
    // The prompt opens with an escaped newline, so its first line is empty and the next one
    // counts. Its leading spaces go, and the no-break space U+00A0 comes out as a plain space.
    EXPECT_EQ(message->fields.prompt, "first line");
    // The session stands after the long text, so finding it shows that the reader came out at the
    // right closing quote.
    EXPECT_EQ(message->fields.session, "s");
    EXPECT_EQ(fast(data), plainly(data));

    const QByteArray wide =
        "claude\n{\"hook_event_name\": \"Stop\", \"last_assistant_message\": \"" +
        QByteArray("\xe2\x82\xac \\u00e9 ").repeated(50000) + "\"}";
    EXPECT_EQ(fast(wide), plainly(wide));
    // Each repeat decodes to four characters, a euro sign, a space, an accented e and a space,
    // which makes 200000 in all; the answer keeps 140 of them. The count is in characters, not in
    // bytes of the message.
    EXPECT_EQ(std::get<AgentEvent::Finished>((*fast(wide))->kind).answer->size(), 140);
}

TEST(HookMessage, AReaderFedPieceByPieceAgreesAtEveryStep) {
    // 26 bytes repeated 60 times give 1560, more than the largest piece below, so each piece size
    // cuts this text at least once. The small pieces also cut inside escapes and inside the
    // two-byte and four-byte characters.
    const QByteArray longText =
        QByteArray("caf\xc3\xa9 \\\"q\\\" \\u00e9\\n \xf0\x9f\x98\x80 ").repeated(60);
    QList<QByteArray> messages;
    for (const QByteArray& payload : payloads)
        messages << "claude\n" + payload;
    // Beyond the table: a long text in fields that are used and in one that is not, a control byte
    // and an overlong UTF-8 sequence at the very end of a long text, and a closing brace inside a
    // text, which must not end the object.
    messages << "codex\n{\"hook_event_name\": \"UserPromptSubmit\", \"prompt\": \"" + longText +
                    "\", \"cwd\": \"" + longText + "\", \"extra\": [\"" + longText + "\"]}"
             << "codex\n{\"hook_event_name\": \"Stop\", \"last_assistant_message\": \"" + longText +
                    "\x01\"}"
             << "codex\n{\"hook_event_name\": \"Stop\", \"last_assistant_message\": \"" + longText +
                    "\xc0\x80\"}"
             << "codex\n{\"hook_event_name\": \"Stop\", \"m\": \"" + longText + "}\", \"n\": \"" +
                    longText + "\"}";
    for (const QByteArray& message : messages) {
        for (qsizetype piece : {1, 3, 7, 64, 1000}) {
            HookMessageReader reader;
            for (qsizetype size = 0; size < message.size();) {
                size = std::min(message.size(), size + piece);
                // The reader is given all the bytes so far, not just the new piece, and the same
                // reader sees each longer prefix in turn.
                const QByteArray data = message.first(size);
                const auto read = reader.read(data);
                // The plain path gets the same prefix, not the whole message. Fed byte by byte,
                // the payload with {} after its object is a message as soon as the first object
                // closes; fed in one piece of 1000, it is not.
                const auto expected = plainly(data);
                ASSERT_EQ(read.has_value(), expected.has_value()) << data.toStdString();
                if (read) {
                    ASSERT_EQ(AgentEvent::make(read->agent, read->fields), *expected);
                    break;
                }
            }
        }
    }
}

// Long texts are scanned many bytes at a time: every kind of byte that needs a look is
// found wherever it falls in such a step, whole or read piece by piece.
TEST(HookMessage, FindsEachKindOfSpecialByteAtEveryPlaceInALongText) {
    // Valid and invalid sequences together: escapes and whole characters, then raw control bytes,
    // an overlong sequence, a bare quote that ends the text early, an unknown escape and a
    // character cut short.
    const QByteArray specials[] = {
        "\\\"", "\\\\", "\\n",      "\\u00e9", "\xc3\xa9", "\xf0\x9f\x98\x80",
        "\x01", "\x1f", "\xc0\x80", "\"",      "\\x",      "\xe2\x82"};
    const QByteArray plain = QByteArray("abcdefghijklmnopqrstuvwxyz0123456789 ").repeated(6);
    for (const QByteArray& special : specials) {
        // The text before the special bytes grows one byte at a time, which moves them through
        // every offset of a scanning step; the 150 plain bytes after them keep the text going.
        for (qsizetype at = 0; at <= 140; ++at) {
            const QByteArray data =
                "claude\n{\"hook_event_name\": \"Stop\", \"last_assistant_message\": \"" +
                plain.first(at) + special + plain.first(150) + "\"}";
            ASSERT_EQ(fast(data), plainly(data)) << data.toStdString();
            HookMessageReader reader;
            std::optional<HookMessage> read;
            // The limit lies one step past the end so that the last prefix, clipped by min, is the
            // whole message: 228 bytes are offered as 50, 100, 150, 200 and 228.
            for (qsizetype size = 50; !read && size < data.size() + 50; size += 50)
                read = reader.read(data.first(std::min(size, data.size())));
            // Comparing with the whole message is enough here, because the only closing brace is
            // its last byte and no shorter prefix can be a message.
            ASSERT_EQ(read.has_value(), plainly(data).has_value()) << data.toStdString();
            if (read) {
                ASSERT_EQ(AgentEvent::make(read->agent, read->fields), *plainly(data));
            }
        }
    }
}

// Runs of backslashes decide which quotes end a text and which bytes are escapes, also
// where a run or an escape spans two steps of the scan: each ending of a run, after runs
// of every length, at every place in a long text, reads as Qt's parser reads it.
TEST(HookMessage, EscapesAfterRunsOfBackslashesAgreeWithQtsParserAtEveryPlace) {
    const QByteArray endings[] = {"\\\"", "\\n", "\\x", "\\u00e9", "\\\x01", "\"", "\xc3\xa9"};
    const QByteArray plain = QByteArray("abcdefghijklmnopqrstuvwxyz0123456789 ").repeated(6);
    for (const QByteArray& ending : endings) {
        // Each pair is one escaped backslash. Before the ending that is an escaped quote, the runs
        // have 1, 3, 5 or 7 backslashes and the text goes on; before the bare quote they have 0,
        // 2, 4 or 6 and the text ends there.
        for (int pairs = 0; pairs < 4; ++pairs) {
            for (qsizetype at = 0; at <= 130; ++at) {
                // The session after the text makes a wrongly placed end show up in the event as
                // well.
                const QByteArray data =
                    "claude\n{\"hook_event_name\": \"Stop\", \"last_assistant_message\": \"" +
                    plain.first(at) + QByteArray("\\\\").repeated(pairs) + ending +
                    plain.first(100) + "\", \"session_id\": \"s\"}";
                ASSERT_EQ(fast(data), plainly(data)) << data.toStdString();
                HookMessageReader reader;
                std::optional<HookMessage> read;
                for (qsizetype size = 40; !read && size < data.size() + 40; size += 40)
                    read = reader.read(data.first(std::min(size, data.size())));
                ASSERT_EQ(read.has_value(), plainly(data).has_value()) << data.toStdString();
                if (read) {
                    ASSERT_EQ(AgentEvent::make(read->agent, read->fields), *plainly(data));
                }
            }
        }
    }
    // Every byte after a backslash.
    for (int byte = 0; byte < 256; ++byte) {
        // The byte is joined as a char so that 0 is kept like the others. For the letter u, the
        // plain text that follows supplies abcd as its four hex digits, which makes a valid
        // escape.
        const QByteArray data =
            "claude\n{\"hook_event_name\": \"Stop\", \"last_assistant_message\": \"" +
            plain.first(10) + '\\' + char(byte) + plain.first(100) + "\"}";
        ASSERT_EQ(fast(data), plainly(data)) << byte;
    }
}

// The name found without checking the strings is the one a reading of the message finds,
// whenever the message is one; what cannot be known that way is left to the reading.
TEST(HookMessage, TheEventNameFoundWithoutCheckingIsTheMessagesOwn) {
    const auto nameOf = [](const QByteArray& data) -> std::optional<std::string> {
        const auto name = HookMessage::eventName(data);
        if (!name) return std::nullopt;
        return name->toByteArray().toStdString();
    };
    for (const QByteArray& payload : payloads) {
        for (const QByteArray& data : {"claude\n" + payload, "codex\n" + payload + "\n "}) {
            for (qsizetype size = 0; size <= data.size(); ++size) {
                const QByteArray part = data.first(size);
                const auto name = nameOf(part);
                const auto message = AgentListener::message(part);
                // Either side may come up empty without failing: a name may be found in bytes that
                // are no message, and a message may keep its name from this quick look. Only two
                // different names are an error.
                if (!name || !message) continue;
                ASSERT_EQ(*name, message->payload.value("hook_event_name").toString().toStdString())
                    << part.toStdString();
            }
        }
    }
    const QByteArray longText = QByteArray("a \\\"quoted\\\" \\\\ text\\n").repeated(200);
    const struct {
        QByteArray data;
        std::optional<std::string> name;
    } cases[] = {
        {"claude\n" + payloads[1], "UserPromptSubmit"},
        {"claude\n{\"prompt\": \"" + longText + "\", \"hook_event_name\": \"Notification\"}",
         "Notification"},
        {R"(claude
{"hook_event_name": "Stop", "hook_event_name": "SessionEnd"})",
         "SessionEnd"},
        // Bad string contents are not looked at.
        {"claude\n{\"hook_event_name\": \"Stop\", \"m\": \"raw\x01 \\x \xc0\x80\"}", "Stop"},
        {"claude\n{\"prompt\": \"" + longText, std::nullopt},
        {"claude\n{\"prompt\": \"" + longText + "\\\"}", std::nullopt},
        {R"(claude
{"hook_event_name": "St\u006fp"})",
         std::nullopt},
        {R"(claude
{"hook_event_name": "UserPromptSubmit", "hook_event_nam\u0065": "Stop"})",
         std::nullopt},
        {R"(claude
{"hook_event_name": 7})",
         std::nullopt},
        {"claude\n\xef\xbb\xbf{\"hook_event_name\": \"Stop\"}", std::nullopt},
        {R"(claude
{"hook_event_name": "Stop", "n": 1e5})",
         std::nullopt},
        {R"(nobody
{"hook_event_name": "Stop"})",
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameOf(c.data), c.name) << c.data.left(200).toStdString();
}

// Mutated messages: the fast reader, the reader fed in random pieces and the event name
// found without checking all agree with Qt's parser.
TEST(HookMessage, RandomisedMessagesAgreeWithQtsParser) {
    QList<QByteArray> seeds;
    for (const QByteArray& payload : payloads)
        seeds << "claude\n" + payload << " codex\t\n" + payload + "\n";
    test::Mutations inputs(seeds, test::jsonTokens(), 3000);
    while (inputs.more()) {
        const QByteArray data = inputs.next();
        // Qt's parser drops a byte-order mark that begins a string value (JSON keeps it,
        // and so does the fast reader): no common answer to compare.
        if (data.contains("\"\xef\xbb\xbf")) continue;
        const auto message = HookMessage::read(data);
        const auto expected = plainly(data);
        // Base64 keeps a failing input whole and printable, since mutation can leave any bytes in
        // it.
        const std::string shown = inputs.where() + ": " + data.toBase64().toStdString();
        ASSERT_EQ(message.has_value(), expected.has_value()) << shown;
        if (message) {
            // Only inputs that still read as messages are handed back to the generator.
            inputs.keep(data);
            ASSERT_EQ(AgentEvent::make(message->agent, message->fields), *expected) << shown;
            if (const auto name = HookMessage::eventName(data)) {
                // Decoded as it stands: a name may begin with a byte-order mark.
                QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
                ASSERT_EQ(message->fields.name, QString(utf8(*name))) << shown;
            }
        }
        HookMessageReader reader;
        for (qsizetype size = 0; size < data.size();) {
            // A piece has at least one byte, so the loop always moves on and ends.
            size = std::min(data.size(), size + qsizetype(inputs.random().bounded(1, 4096)));
            if (const auto piecewise = reader.read(data.first(size))) {
                // The prefix is the measure, not the whole input: bytes that come after a complete
                // object can spoil the message, yet the reader was right to accept it before they
                // came.
                const auto whole = plainly(data.first(size));
                ASSERT_TRUE(whole) << shown << " (first " << size << " bytes)";
                ASSERT_EQ(AgentEvent::make(piecewise->agent, piecewise->fields), *whole) << shown;
                break;
            }
            // Reached when the reader gave nothing. That is wrong only once all the bytes are in
            // and the plain path finds a message in them.
            ASSERT_FALSE(size == data.size() && expected) << shown;
        }
    }
}
