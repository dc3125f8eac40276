/*
 * Turns lyrics text into timed or plain lines, and lyrics to and from JSON. lrc() cuts the text at
 * line breaks, reads the time tags at the head of each line, then shifts and sorts the collected
 * lines, while plain() keeps the lines in order without times. Both return none when the text
 * holds nothing usable, which lets a caller try another source. Cutting goes by whole characters
 * as a reader sees them, so a CR LF pair is a single character.
 */
#include "lyrics/Lyrics.h"

#include "lyrics/LyricsText.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace velmora {

namespace {

using lyricstext::firstCodePoint;
using lyricstext::graphemes;
using lyricstext::trimmed;

// The characters that Unicode treats as mandatory line breaks. For a CR LF pair lrc() passes the
// CR, so the pair cuts once.
bool isNewline(char32_t c) {
    switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Cuts `text` before and after every character for which `cuts` holds.
template <class Cuts>
std::vector<QStringView> pieces(QStringView text, Cuts cuts) {
    std::vector<QStringView> result;
    qsizetype start = 0;
    for (QStringView character : graphemes(text)) {
        // Found by pointer difference, which requires graphemes() to give views into `text`
        // itself. The pieces are such views too and must not outlive it.
        const qsizetype at = character.data() - text.data();
        if (!cuts(character)) continue;
        result.push_back(text.sliced(start, at - start));
        start = at + character.size();
    }
    // The rest is added even when empty, so there is always at least one piece: "a\n" gives "a"
    // and an empty one.
    result.push_back(text.sliced(start));
    return result;
}

// Anchored at both ends: the tag counts only when it fills the whole line.
const QRegularExpression& offsetTag() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\[offset:\s*([+-]?\d+)\])")),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& timeTag() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(\[(\d{1,3}):(\d{1,2})(?:[.:](\d{1,3}))?\])"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Digits that do not convert (other scripts' digits) count as 0.
double number(const QString& digits) {
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value : 0;
}

// Reads the digits as decimals, so ".5" is half a second and ".45" and ".450" are equal.
double fraction(const QString& digits) {
    if (digits.isEmpty()) return 0;
    bool ok = false;
    const double value = (QStringLiteral("0.") + digits).toDouble(&ok);
    return ok ? value : 0;
}

} // namespace

const Lyrics Lyrics::instrumental{{}, false, true};

// Texts that differ only in how accents are encoded are equal; the normalization runs only if the
// plain comparison fails. Times must match exactly.
bool Lyrics::Line::operator==(const Line& other) const {
    return time == other.time &&
           (text == other.text || text.normalized(QString::NormalizationForm_C) ==
                                      other.text.normalized(QString::NormalizationForm_C));
}

std::optional<Lyrics> Lyrics::lrc(const QString& text) {
    // An editor's byte-order mark would otherwise hide the first line's time tag.
    QStringView body(text);
    if (body.startsWith(QChar(0xFEFF))) body = body.sliced(1);

    double offset = 0;
    std::vector<Line> lines;
    const auto newline = [](QStringView c) { return isNewline(firstCodePoint(c)); };
    for (QStringView piece : pieces(body, newline)) {
        if (piece.isEmpty()) continue;
        const QString line = trimmed(piece);
        if (const auto match = offsetTag().match(line); match.hasMatch()) {
            bool ok = false;
            const qlonglong milliseconds = match.captured(1).toLongLong(&ok);
            // A positive offset makes lines earlier: "[offset:+500]" gives -0.5 s. It is applied
            // after the loop, so it also moves lines above the tag, and the last readable tag
            // counts.
            if (ok) offset = double(milliseconds) / -1000;
            continue;
        }
        std::vector<double> times;
        qsizetype position = 0;
        for (;;) {
            // Anchored at `position`, so tags are read only from an unbroken run at the head of
            // the line; one further on stays in the words.
            const auto tag = timeTag().match(line, position, QRegularExpression::NormalMatch,
                                             QRegularExpression::AnchorAtOffsetMatchOption);
            if (!tag.hasMatch()) break;
            // "[01:23.45]" gives 60 + 23 + 0.45 = 83.45 s.
            times.push_back(number(tag.captured(1)) * 60 + number(tag.captured(2)) +
                            fraction(tag.captured(3)));
            position = tag.capturedEnd(0);
        }
        // Drops untimed lines, among them tags for title or artist.
        if (times.empty()) continue;
        const QString words = trimmed(QStringView(line).sliced(position));
        // One line for each tag: "[00:10][00:40]Chorus" is sung at 10 s and again at 40 s.
        for (double time : times)
            lines.push_back({time, words});
    }
    if (lines.empty()) return std::nullopt;

    for (Line& line : lines) {
        line.time += offset;
        // A single time beyond the maximum refuses the whole text, not just its line.
        if (!(line.time <= maximumLineTime)) return std::nullopt;
        // An offset can push an early line below zero: 0.2 s with -0.5 s becomes 0.
        if (line.time < 0) line.time = 0;
    }
    // Repeated tags put lines out of order, hence the sort. It is stable, so lines with equal
    // times, such as a text and its translation, keep their order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.time < b.time; });
    return Lyrics{std::move(lines), true, false};
}

std::optional<Lyrics> Lyrics::plain(const QString& text) {
    std::vector<Line> lines;
    bool anyWords = false;
    // A CR LF pair is one character that is not a line feed, so it does not cut.
    const auto lineFeed = [](QStringView c) { return c == u"\n"; };
    for (QStringView piece : pieces(text, lineFeed)) {
        // Blank lines are kept, as they separate verses; the time is always 0.
        lines.push_back({0, trimmed(piece)});
        anyWords = anyWords || !lines.back().text.isEmpty();
    }
    // Text of nothing but white space counts as no lyrics.
    if (!anyWords) return std::nullopt;
    return Lyrics{std::move(lines), false, false};
}

QJsonObject Lyrics::toJson() const {
    QJsonArray array;
    for (const Line& line : lines)
        array.append(QJsonObject{{"time", line.time}, {"text", line.text}});
    return {{"lines", array}, {"isSynced", isSynced}, {"isInstrumental", isInstrumental}};
}

std::optional<Lyrics> Lyrics::fromJson(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const QJsonValue lines = object.value("lines");
    const QJsonValue synced = object.value("isSynced");
    const QJsonValue instrumental = object.value("isInstrumental");
    // The reads above are harmless on a wrong type, as Qt then gives empty or undefined values;
    // the types are checked here, before anything is used.
    if (!value.isObject() || !lines.isArray() || !synced.isBool() || !instrumental.isBool())
        return std::nullopt;
    Lyrics result{{}, synced.toBool(), instrumental.toBool()};
    for (const QJsonValue& entry : lines.toArray()) {
        const QJsonValue time = entry.toObject().value("time");
        const QJsonValue text = entry.toObject().value("text");
        // One malformed line refuses the whole value, so lyrics are never restored with gaps.
        if (!entry.isObject() || !time.isDouble() || !text.isString()) return std::nullopt;
        result.lines.push_back({time.toDouble(), text.toString()});
    }
    return result;
}

} // namespace velmora
