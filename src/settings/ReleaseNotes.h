// The release notes shipped with the app, turned from their small HTML file into
// paragraphs of styled text for the "What's new" sheet. Not a general HTML parser: it
// knows a few block tags, a line break, bold and italic, and nine character entities;
// every other tag vanishes and keeps its text.
#pragma once

#include <QList>
#include <QString>

namespace velmora {

namespace ReleaseNotes {

struct Run {
    QString text;
    bool strong = false;     // bold
    bool emphasized = false; // italic
    bool operator==(const Run&) const = default;
};

// A paragraph is never empty.
using Paragraph = QList<Run>;

// The notes carried as the resource ":/ReleaseNotes.html"; none when it is missing or
// not UTF-8.
QList<Paragraph> paragraphs(const QString& resourcePath = QStringLiteral(":/ReleaseNotes.html"));
QList<Paragraph> paragraphsOfHTML(const QString& html);
// Replaces the nine known entities, each occurrence once, left to right.
QString decoding(const QString& text);

} // namespace ReleaseNotes

} // namespace velmora
