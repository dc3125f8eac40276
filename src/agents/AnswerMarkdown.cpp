/*
 * Turns an answer into runs of text with formats and writes them into a document. The filling pass
 * splits the text at newlines, sets aside the white space around each line and has the middle
 * parsed in a throwaway document, whose emphasis, code and link formats are then laid over the
 * base format. All lines are parsed before anything is inserted, so a refused line leaves the
 * target still empty for the plain text.
 */
#include "agents/AnswerMarkdown.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>
#include <vector>

namespace velmora {

namespace {

// A document that never loads anything an answer names.
class InertDocument final : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

struct Run {
    QString text;
    QTextCharFormat format;
};

// Greedy match from the left: "ab" is found in "**a**b" by skipping the asterisks, while "aa"
// fails against "a" because each match uses up its character. An empty `shown` passes.
bool isSubsequence(const QString& shown, const QString& typed) {
    qsizetype j = 0;
    for (const QChar c : shown) {
        while (j < typed.size() && typed.at(j) != c)
            ++j;
        if (j == typed.size()) return false;
        ++j;
    }
    return true;
}

// The runs of one line (no leading or trailing white space), or none when the reader
// did more than apply inline syntax.
std::optional<std::vector<Run>> inlineRuns(const QString& line) {
    InertDocument document;
    document.setMarkdown(AnswerMarkdown::escapeBlockMarkers(line),
                         QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectCommonMark |
                                                         QTextDocument::MarkdownNoHTML));
    if (document.blockCount() != 1) return std::nullopt;
    const QTextBlock block = document.firstBlock();
    // Compared with the line before escaping: the reader drops the added backslash, so "\# a"
    // shows as "# a" and still matches.
    if (!isSubsequence(block.text(), line)) return std::nullopt;
    std::vector<Run> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        if (fragment.charFormat().isImageFormat()) return std::nullopt;
        runs.push_back({fragment.text(), fragment.charFormat()});
    }
    return runs;
}

QTextCharFormat merged(const QTextCharFormat& base, const QTextCharFormat& parsed) {
    QTextCharFormat format = base;
    // Weight is only raised, so a run without emphasis keeps a bold base bold.
    if (parsed.fontWeight() > QFont::Normal) format.setFontWeight(parsed.fontWeight());
    if (parsed.fontItalic()) format.setFontItalic(true);
    if (parsed.fontStrikeOut()) format.setFontStrikeOut(true);
    // The families travel with the pitch; otherwise inline code would stay in the base's font.
    if (parsed.fontFixedPitch() || parsed.hasProperty(QTextFormat::FontFamilies)) {
        format.setFontFixedPitch(parsed.fontFixedPitch());
        format.setProperty(QTextFormat::FontFamilies, parsed.property(QTextFormat::FontFamilies));
    }
    // The parsed colour is not taken over, so the underline is what marks a link.
    if (parsed.isAnchor()) {
        format.setAnchor(true);
        format.setAnchorHref(parsed.anchorHref());
        format.setFontUnderline(true);
    }
    return format;
}

} // namespace

// Expects a line without leading white space, as the patterns match only at its start. "# a"
// becomes "\# a", but "#a" is no heading and stays as it is.
QString AnswerMarkdown::escapeBlockMarkers(const QString& line) {
    static const QRegularExpression heading(QStringLiteral("^#{1,6}(\\s|$)"));
    static const QRegularExpression bullet(QStringLiteral("^[-+*](\\s|$)"));
    static const QRegularExpression rule(QStringLiteral("^([-*_=])(\\s*\\1)*\\s*$"));
    static const QRegularExpression fence(QStringLiteral("^(```|~~~)"));
    static const QRegularExpression ordered(QStringLiteral("^(\\d{1,9})([.)])(\\s|$)"));
    // Unescaped, a line such as "[a]: b" would be taken as a definition and show nothing.
    static const QRegularExpression definition(QStringLiteral("^\\[[^\\]]*\\]:"));
    const QChar first = line.isEmpty() ? QChar() : line.front();
    if (first == QLatin1Char('>') || heading.match(line).hasMatch() ||
        bullet.match(line).hasMatch() || rule.match(line).hasMatch() ||
        fence.match(line).hasMatch() || definition.match(line).hasMatch())
        return QLatin1Char('\\') + line;
    // A backslash before a digit escapes nothing, so it goes after the number: "12. a" becomes
    // "12\. a".
    if (const QRegularExpressionMatch m = ordered.match(line); m.hasMatch())
        return m.captured(1) + QLatin1Char('\\') + line.mid(m.capturedLength(1));
    return line;
}

bool AnswerMarkdown::mayOpen(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("file"));
}

bool AnswerMarkdown::fill(QTextDocument& document, const QString& text,
                          const QTextCharFormat& base) {
    document.clear();
    QTextCursor cursor(&document);
    const QStringList lines = text.split(QLatin1Char('\n'));
    std::vector<std::vector<Run>> parsed;
    parsed.reserve(lines.size());
    for (const QString& line : lines) {
        // Kept away from the reader, which gives indentation and trailing spaces a meaning. "  *a*
        // " gives start 2 and end 5: lead "  ", body "*a*", trail " ". A blank line ends up wholly
        // in the lead.
        qsizetype start = 0, end = line.size();
        while (start < end && line.at(start).isSpace())
            ++start;
        while (end > start && line.at(end - 1).isSpace())
            --end;
        const QString lead = line.left(start), body = line.mid(start, end - start),
                      trail = line.mid(end);
        std::vector<Run> runs{{lead, base}};
        if (!body.isEmpty()) {
            const std::optional<std::vector<Run>> inlined = inlineRuns(body);
            if (!inlined) {
                cursor.insertText(text, base);
                return false;
            }
            for (const Run& run : *inlined)
                runs.push_back({run.text, merged(base, run.format)});
        }
        runs.push_back({trail, base});
        parsed.push_back(std::move(runs));
    }
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        // A line separator breaks the line without starting a new block, so the parsed answer
        // stays one paragraph.
        if (i > 0) cursor.insertText(QString(QChar::LineSeparator), base);
        for (const Run& run : parsed[i])
            if (!run.text.isEmpty()) cursor.insertText(run.text, run.format);
    }
    return true;
}

} // namespace velmora
