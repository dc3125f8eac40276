/*
 * Reads HTML in one pass and sorts its text into paragraphs of styled runs. Characters collect in
 * m_pending, flush() turns them into a run with the bold and italic state of that moment, and a
 * block tag or the end of the text closes the paragraph. Entities are decoded per run, after the
 * tags are split off, so a decoded "<" cannot start a tag. A file that cannot be opened or decoded
 * gives an empty list.
 */
#include "settings/ReleaseNotes.h"

#include <QFile>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <array>
#include <utility>

namespace velmora::ReleaseNotes {

namespace {

// Matching is case-sensitive and includes the semicolon, so no entry is a prefix of another and
// their order does not matter.
constexpr std::array<std::pair<QStringView, QStringView>, 9> entities{{
    {u"&amp;", u"&"},
    {u"&lt;", u"<"},
    {u"&gt;", u">"},
    {u"&quot;", u"\""},
    {u"&#39;", u"'"},
    {u"&apos;", u"'"},
    {u"&nbsp;", u"\u00A0"},
    {u"&mdash;", u"\u2014"},
    {u"&ndash;", u"\u2013"},
}};

// A character is white space when its first code point is.
bool isWhiteSpace(QStringView character) {
    // Going through UCS-4 joins a surrogate pair into one code point. A carriage return with its
    // line feed is one character here and counts by its first half.
    const QList<uint> codes = character.toUcs4();
    return !codes.isEmpty() && QChar::isSpace(static_cast<char32_t>(codes.first()));
}

// Good for one text: run() moves the result out and does not reset the bold and italic depths.
class Parser {
public:
    QList<Paragraph> run(const QString& html) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, html);
        qsizetype start = 0;
        QString tag;
        bool inTag = false;
        for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
            const QStringView character = QStringView(html).mid(start, end - start);
            start = end;
            if (inTag) {
                if (character == u">") {
                    handleTag(tag);
                    tag.clear();
                    inTag = false;
                } else {
                    tag += character;
                }
            } else if (character == u"<") {
                inTag = true;
            } else if (isWhiteSpace(character)) {
                // A stretch of white space becomes one space, so "a \n b" reads "a b". The flag
                // starts out true, which drops space at the start of a paragraph.
                if (!m_atSpace) m_pending += u' ';
                m_atSpace = true;
            } else {
                m_pending += character;
                m_atSpace = false;
            }
        }
        // An unfinished tag at the end is dropped with everything after its "<".
        endParagraph();
        return std::move(m_result);
    }

private:
    // Must run before the bold or italic depth changes, or text already read would take the new
    // style.
    void flush() {
        if (m_pending.isEmpty()) return;
        m_current.append(Run{decoding(m_pending), m_bold > 0, m_italic > 0});
        m_pending.clear();
    }

    void endParagraph() {
        flush();
        // Trailing spaces are trimmed backwards across runs: in "Hi<b> </b>" the bold run becomes
        // empty and is removed, then "Hi" ends the loop. Only plain spaces go; a line break or a
        // non-breaking space at the end stays.
        while (!m_current.isEmpty()) {
            QString& last = m_current.last().text;
            while (last.endsWith(u' '))
                last.chop(1);
            if (!last.isEmpty()) break;
            m_current.removeLast();
        }
        // Nested or adjacent block tags close paragraphs that hold nothing; those are not added.
        if (!m_current.isEmpty()) m_result.append(m_current);
        m_current.clear();
        m_atSpace = true;
    }

    void handleTag(QString buffer) {
        buffer = buffer.toLower();
        const bool closing = buffer.startsWith(u'/');
        if (closing) buffer.remove(0, 1);
        // The name stops at white space or a slash, so "br", "br/" and "br /" are the same tag and
        // attributes are ignored.
        qsizetype nameEnd = 0;
        while (nameEnd < buffer.size() && !buffer.at(nameEnd).isSpace() &&
               buffer.at(nameEnd) != u'/')
            ++nameEnd;
        const QString name = buffer.left(nameEnd);
        static const QStringList blocks{"p", "div", "li", "ul", "ol", "h1", "h2", "h3"};
        if (blocks.contains(name)) {
            endParagraph();
        } else if (name == u"br") {
            flush();
            m_current.append(Run{QStringLiteral("\n"), m_bold > 0, m_italic > 0});
            // Spaces after the break are dropped, as at the start of a paragraph.
            m_atSpace = true;
        } else if (name == u"strong" || name == u"b") {
            flush();
            // A depth, not a flag: in "<b><strong>x</b>y" the depth falls from 2 to 1 and y is
            // still bold. A stray closing tag stops at 0, so it cannot cancel the next opening
            // one.
            m_bold = closing ? std::max(0, m_bold - 1) : m_bold + 1;
        } else if (name == u"em" || name == u"i") {
            flush();
            m_italic = closing ? std::max(0, m_italic - 1) : m_italic + 1;
        }
    }

    QList<Paragraph> m_result;
    Paragraph m_current;
    QString m_pending;
    int m_bold = 0;
    int m_italic = 0;
    bool m_atSpace = true;
};

} // namespace

QString decoding(const QString& text) {
    if (!text.contains(u'&')) return text;
    // One pass, left to right: what an entity decodes to is never read again, so an
    // escaped entity such as "&amp;lt;" reads "&lt;", as its author wrote it.
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u'&') {
            bool matched = false;
            for (const auto& [entity, replacement] : entities) {
                if (QStringView(text).mid(i).startsWith(entity)) {
                    out += replacement;
                    i += entity.size();
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        // An ampersand that starts no known entity is copied as it is: "&copy;" stays "&copy;".
        out += text.at(i);
        ++i;
    }
    return out;
}

QList<Paragraph> paragraphsOfHTML(const QString& html) {
    return Parser().run(html);
}

QList<Paragraph> paragraphs(const QString& resourcePath) {
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // The error shows only after decoding; one bad sequence rejects the whole file instead of
    // showing replacement characters.
    if (decoder.hasError()) return {};
    return paragraphsOfHTML(text);
}

} // namespace velmora::ReleaseNotes
