/*
 * Checks how HTML release notes become paragraphs of styled runs: first as plain text, then as
 * exact runs, then through entity decoding and files on disk. Two tests loop over tables of input
 * and expected output, and a helper joins the runs of a paragraph so that a table can ignore where
 * styles change.
 */
#include "settings/ReleaseNotes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using ReleaseNotes::Paragraph;
using NoteRun = ReleaseNotes::Run;

namespace {

// A paragraph written as its plain text, for cases where styles do not matter.
QStringList texts(const QList<Paragraph>& paragraphs) {
    QStringList out;
    for (const Paragraph& paragraph : paragraphs) {
        QString text;
        for (const NoteRun& run : paragraph)
            text += run.text;
        out << text;
    }
    return out;
}

} // namespace

TEST(ReleaseNotes, BlocksBreaksAndWhiteSpace) {
    struct Case {
        QString html;
        QStringList expected;
    };
    // Blocks holding only white space yield no paragraph, h4 tags vanish without splitting the
    // text, and a tag cut off by the end of the input is dropped with the space before it. A break
    // is kept even at the end of a paragraph, so its row expects "a \n", space included.
    const QList<Case> cases{
        {"", {}},
        {"<p> </p>\n<ul>\t</ul>", {}},
        {"<p>One</p><p>Two</p>", {"One", "Two"}},
        {"One<p>Two", {"One", "Two"}},
        {"<ul><li>First</li><li>Second</li></ul>", {"First", "Second"}},
        {"a<br>b", {"a\nb"}},
        {"<p>a <br/></p>", {"a \n"}},
        {"a<BR>b<br />c", {"a\nb\nc"}},
        {"one<h4>two</h4>three", {"onetwothree"}},
        {"<div class=\"x\">  lots   of\n\n space  </div>", {"lots of space"}},
        {"kept<a href=\"#\">link</a>text > more", {"keptlinktext > more"}},
        {"before <unfinished", {"before"}},
        {"<P>Upper</P>", {"Upper"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(ReleaseNotes::paragraphsOfHTML(c.html)), c.expected)
            << c.html.toStdString();
}

TEST(ReleaseNotes, BoldAndItalicRuns) {
    const Paragraph spaced{NoteRun{"Hello ", false, false}, NoteRun{"big", true, false},
                           NoteRun{" world", false, false}};
    EXPECT_EQ(ReleaseNotes::paragraphsOfHTML("  Hello   <b>big</b>   world  "),
              QList<Paragraph>{spaced});
    // The extra closing b tag comes when no bold is open any more and must change nothing, so c
    // stays plain.
    const Paragraph nested{NoteRun{"a", true, false}, NoteRun{"b", true, true},
                           NoteRun{"c", false, false}};
    EXPECT_EQ(ReleaseNotes::paragraphsOfHTML("<strong>a<em>b</em></strong></b>c"),
              QList<Paragraph>{nested});
    // A line break carries the styles open at that point.
    const Paragraph broken{NoteRun{"x", false, true}, NoteRun{"\n", false, true},
                           NoteRun{"y", false, true}};
    EXPECT_EQ(ReleaseNotes::paragraphsOfHTML("<i>x<br>y</i>"), QList<Paragraph>{broken});
}

TEST(ReleaseNotes, EntitiesDecodeOnceEach) {
    struct Case {
        QString in, out;
    };
    // Numeric references are not decoded in general: &#39; becomes an apostrophe, while &#60;
    // stays as written, as does &copy;.
    const QList<Case> cases{
        {"plain", "plain"},
        {"A &amp; B &mdash; C &lt; D", u"A & B \u2014 C < D"_qs},
        {"&quot;q&quot; &#39;s&apos; a&ndash;b", u"\"q\" 's' a\u2013b"_qs},
        {"&#60; &copy;", "&#60; &copy;"},
        // What an entity decodes to is never decoded again.
        {"&amp;lt; &amp;amp;", "&lt; &amp;"},
        {"trailing &", "trailing &"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseNotes::decoding(c.in), c.out) << c.in.toStdString();

    // A no-break space from an entity is not collapsed as white space.
    EXPECT_EQ(texts(ReleaseNotes::paragraphsOfHTML("a&nbsp;&nbsp;b")),
              QStringList{u"a\u00A0\u00A0b"_qs});
}

TEST(ReleaseNotes, ReadsTheShippedNotesAndNothingFromAMissingOrBrokenFile) {
    EXPECT_FALSE(ReleaseNotes::paragraphs().isEmpty());

    QTemporaryDir dir;
    EXPECT_TRUE(ReleaseNotes::paragraphs(dir.filePath("missing.html")).isEmpty());
    QFile broken(dir.filePath("broken.html"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The bytes 0xFF and 0xFE never occur in UTF-8; one such spot empties the whole result,
    // including the valid paragraph before it.
    broken.write("<p>ok</p>\xff\xfe<p>bad</p>");
    // Closing flushes the buffered bytes, so the read by name below sees them.
    broken.close();
    EXPECT_TRUE(ReleaseNotes::paragraphs(broken.fileName()).isEmpty());
}
