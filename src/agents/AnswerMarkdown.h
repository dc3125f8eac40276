// An agent's answer as the chat shows it: Markdown's inline syntax (emphasis, code,
// links) applied, everything else kept as typed, line breaks and white space included.
//
// Each line is read on its own as one paragraph by Qt's CommonMark reader, with the
// markers that would start a block (headings, lists, quotes, fences, rules, link
// definitions) escaped first, so only inline syntax takes effect. A line the reader
// changes in any other way than by dropping markers (a character it replaces, an
// image it would insert) makes the whole answer show as typed. Nothing is fetched.
#pragma once

#include <QString>
#include <QTextCharFormat>
#include <QUrl>

class QTextDocument;

namespace velmora {

struct AnswerMarkdown {
    AnswerMarkdown() = delete;

    // Fills `document` (emptied first) with the answer in `base`'s format, links
    // underlined; false when the text was rejected and went in as plain text.
    static bool fill(QTextDocument& document, const QString& text, const QTextCharFormat& base);
    // The line with the markers that would start a block escaped.
    static QString escapeBlockMarkers(const QString& line);
    // Links an answer may open (on a click): http, https and file.
    static bool mayOpen(const QUrl& url);
};

} // namespace velmora
