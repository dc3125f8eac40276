// Text helpers shared by the lyrics parsers and the service client. Text is handled as
// user-perceived characters (grapheme clusters), so CR LF is one character.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace velmora::lyricstext {

// The grapheme clusters of `text`, in order.
std::vector<QStringView> graphemes(QStringView text);

// The first code point of a non-empty piece of text.
char32_t firstCodePoint(QStringView text);

// A character that is a single space separator (category Zs) or a tab.
bool isSpaceOrTab(QStringView grapheme);

// `text` without leading and trailing spaces and tabs; line breaks stay.
QString trimmed(QStringView text);

} // namespace velmora::lyricstext
