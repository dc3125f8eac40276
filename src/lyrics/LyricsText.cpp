/*
 * Splits text into grapheme clusters and trims it by whole clusters. The pieces are views into the
 * caller's text, not copies, so that text must outlive them.
 */
#include "lyrics/LyricsText.h"

#include <QTextBoundaryFinder>

namespace velmora::lyricstext {

std::vector<QStringView> graphemes(QStringView text) {
    std::vector<QStringView> result;
    if (text.isEmpty()) return result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) result.push_back(text.sliced(start, end - start));
        start = end;
    }
    return result;
}

char32_t firstCodePoint(QStringView text) {
    // A surrogate without its partner is returned as its own value. The text must not be empty, as
    // its first unit is read unchecked.
    if (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

bool isSpaceOrTab(QStringView grapheme) {
    // The size test keeps a space that carries a combining mark: that cluster has two units and is
    // not trimmed.
    return grapheme.size() == 1 &&
           (grapheme[0] == u'\t' || grapheme[0].category() == QChar::Separator_Space);
}

QString trimmed(QStringView text) {
    const std::vector<QStringView> characters = graphemes(text);
    std::size_t first = 0;
    std::size_t last = characters.size();
    while (first < last && isSpaceOrTab(characters[first]))
        ++first;
    while (last > first && isSpaceOrTab(characters[last - 1]))
        --last;
    if (first == last) return {};
    // The views point into `text`, so subtracting its start turns them back into offsets.
    const qsizetype begin = characters[first].data() - text.data();
    const qsizetype end = characters[last - 1].data() + characters[last - 1].size() - text.data();
    return text.sliced(begin, end - begin).toString();
}

} // namespace velmora::lyricstext
