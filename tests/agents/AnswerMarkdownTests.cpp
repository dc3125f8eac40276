// Answers: inline Markdown applied, block syntax and white space kept as typed, and
// text the reader would change shown plainly.
#include "agents/AnswerMarkdown.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const QChar lineBreak(QChar::LineSeparator);

// Works on a fresh document each time and turns line separators into newlines, so that a result
// can be compared with the typed text.
QString shown(const QString& text, bool* accepted = nullptr) {
    QTextDocument document;
    const bool ok = AnswerMarkdown::fill(document, text, QTextCharFormat());
    if (accepted) *accepted = ok;
    return document.toPlainText().replace(lineBreak, '\n');
}

// The format of the first occurrence of `word` in the filled document.
QTextCharFormat formatOf(QTextDocument& document, const QString& word) {
    const QTextCursor found = document.find(word);
    QTextCursor at(&document);
    // charFormat tells of the character before the cursor, so the cursor goes one past the start
    // of the match: bold begins at 4 in "Use bold, ...", and from 5 the format is that of its b.
    // From 4 it would be that of the space.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

} // namespace

TEST(AnswerMarkdown, AppliesEmphasisCodeAndLinks) {
    QTextDocument document;
    ASSERT_TRUE(AnswerMarkdown::fill(
        document, "Use **bold**, *slanted*, `code` and [the docs](https://example.com/d).",
        QTextCharFormat()));
    EXPECT_EQ(document.toPlainText(), "Use bold, slanted, code and the docs.");
    EXPECT_GT(formatOf(document, "bold").fontWeight(), QFont::Normal);
    EXPECT_TRUE(formatOf(document, "slanted").fontItalic());
    EXPECT_TRUE(formatOf(document, "code").fontFixedPitch());
    const QTextCharFormat link = formatOf(document, "docs");
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.anchorHref(), "https://example.com/d");
    EXPECT_FALSE(formatOf(document, "Use").isAnchor());
}

TEST(AnswerMarkdown, KeepsBlockSyntaxLineBreaksAndWhiteSpaceAsTyped) {
    // An empty second text means that the first must come back unchanged. Only the emphasis in a
    // *b* c alters a text here; the lone asterisk of 5 * 3 is no marker.
    const std::vector<std::pair<QString, QString>> cases{
        {"# Title\n- item\n+ more\n1. first\n2) second\n> quote", ""},
        {"```\ncode\n```\n---\n===\n***", ""},
        {"[ref]: https://example.com", ""},
        {"  two leading\n\n\ttab   inside   and trailing  ", ""},
        {"a *b* c\nd", "a b c\nd"},
        {"5 * 3 = 15", ""},
    };
    for (const auto& [typed, expected] : cases) {
        bool accepted = false;
        EXPECT_EQ(shown(typed, &accepted), expected.isEmpty() ? typed : expected)
            << typed.toStdString();
        EXPECT_TRUE(accepted);
    }
}

TEST(AnswerMarkdown, TextTheReaderWouldChangeShowsAsTypedWithItsMarkers) {
    // Both texts also hold valid bold, so equality shows that the whole text falls back to its
    // typed form, not just the refused part. The nul is added as a QChar because a literal would
    // end at it.
    const QString cases[] = {
        QString("**bold** then a nul ") + QChar(0) + " here",
        "**bold** and an image ![x](http://example.com/x.png)",
    };
    for (const QString& typed : cases) {
        // Starts as the opposite of the expected result, so that a value left unwritten fails the
        // check.
        bool accepted = true;
        EXPECT_EQ(shown(typed, &accepted), typed) << typed.toStdString();
        EXPECT_FALSE(accepted);
    }
}

TEST(AnswerMarkdown, OpensOnlyWebAndFileLinks) {
    // The scheme decides, in either case of letters; a relative path has none and is refused.
    const std::vector<std::pair<QString, bool>> cases{
        {"https://example.com", true},  {"http://example.com", true},
        {"file:///home/a/x.txt", true}, {"HTTPS://EXAMPLE.COM", true},
        {"javascript:alert(1)", false}, {"mailto:a@example.com", false},
        {"ssh://host", false},          {"relative/path", false},
    };
    for (const auto& [link, opens] : cases)
        EXPECT_EQ(AnswerMarkdown::mayOpen(QUrl(link)), opens) << link.toStdString();
}
