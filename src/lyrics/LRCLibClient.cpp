/*
 * Plans the requests for a track and judges the answers, without sending anything. attempts()
 * turns a query into an ordered list, exact lookups before searches, with cleanTitle() and
 * primaryArtist() feeding the looser requests. An answer's body goes through decodeRecord() or
 * decodeRecords(); for a list, best() drops the records that do not fit the query and picks one of
 * the rest, and Record::lyrics() turns the record into lyrics. Apart from the compiled patterns,
 * nothing is kept between calls.
 */
#include "lyrics/LRCLibClient.h"

#include "lyrics/LyricsLog.h"
#include "lyrics/LyricsText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace velmora {

Q_LOGGING_CATEGORY(lcLyrics, "com.tarrow.velmora.Lyrics")

namespace {

// With Unicode properties, \s, \d and \b in the patterns below go beyond ASCII, so a no-break
// space before a bracket is matched too.
constexpr auto caseless =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// False for NaN as well as for 0 and below, because a comparison with NaN is false.
bool known(double duration) {
    return duration > 0;
}

// The duration in whole seconds, halves away from zero; none when it cannot be written
// as an integer.
std::optional<qint64> wholeSeconds(double duration) {
    const double rounded = std::round(duration);
    // The negated comparison also sends NaN and infinity to none, and keeps the cast within the
    // range of qint64. Only known durations arrive here, so there is no lower bound.
    if (!(rounded < 9.0e15)) return std::nullopt;
    return qint64(rounded);
}

// Folded for case, diacritics and width, then only letters and numbers.
QString artistLetters(const QString& artist) {
    // Form KD splits an accented letter into its base and a combining mark; the loop then drops
    // the mark, as it is neither letter nor number. "Café 9!" becomes "cafe9".
    const QString folded = artist.normalized(QString::NormalizationForm_KD).toCaseFolded();
    QString result;
    // Goes by code points, so that a letter outside the basic plane is not judged as two
    // surrogates.
    for (char32_t c : folded.toUcs4()) {
        if (QChar::isLetterOrNumber(c)) result.append(QString::fromUcs4(&c, 1));
    }
    return result;
}

bool sameArtist(const QString& wanted, const std::optional<QString>& artistName) {
    const QString a = artistLetters(wanted);
    const QString b = artistLetters(artistName.value_or(QString()));
    // Every string contains the empty one, so without this check a record with no artist, or one
    // written in symbols alone, would match anybody.
    if (a.isEmpty() || b.isEmpty()) return false;
    // Containment either way accepts "The Band" for "Band" and a joint credit for one of its
    // artists.
    return a.contains(b) || b.contains(a);
}

bool closeInLength(const LRCLibClient::Record& record, const LRCLibClient::Query& query) {
    // A length missing on either side cannot rule a record out. With both present, a 200 s track
    // accepts 190 to 210 s, ends included.
    if (!known(query.duration) || !record.duration) return true;
    return std::abs(*record.duration - query.duration) <= 10;
}

// Parses the texts instead of testing for their presence, so that a record with blank lyrics
// cannot win in best() over one with words.
bool hasUsableLyrics(const LRCLibClient::Record& record) {
    return record.instrumental.value_or(false) ||
           (record.syncedLyrics && Lyrics::lrc(*record.syncedLyrics)) ||
           (record.plainLyrics && Lyrics::plain(*record.plainLyrics));
}

// Higher is better: among search results, words are preferred to a record that says there are
// none.
int rank(const LRCLibClient::Record& record) {
    if (record.instrumental.value_or(false)) return 0;
    return record.syncedLyrics && !record.syncedLyrics->isEmpty() ? 2 : 1;
}

// Breaks ties of rank in best(). An unknown length counts as 0, the same as an exact match.
double distance(const LRCLibClient::Record& record, const LRCLibClient::Query& query) {
    if (!known(query.duration) || !record.duration) return 0;
    return std::abs(*record.duration - query.duration);
}

// Reads one optional field; false when it holds a value of another JSON type.
template <class T, class Read>
bool field(const QJsonObject& object, const char* key, std::optional<T>& out,
           bool (QJsonValue::*is)() const, Read read) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing or null key is no error: `out` stays empty and the record is still accepted.
    if (value.isUndefined() || value.isNull()) return true;
    if (!(value.*is)()) return false;
    out = read(value);
    return true;
}

std::optional<LRCLibClient::Record> record(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto text = [](const QJsonValue& v) { return v.toString(); };
    LRCLibClient::Record r;
    // The chain stops at the first field of a wrong type, and the whole record is then refused.
    const bool ok = field(object, "trackName", r.trackName, &QJsonValue::isString, text) &&
                    field(object, "artistName", r.artistName, &QJsonValue::isString, text) &&
                    field(object, "albumName", r.albumName, &QJsonValue::isString, text) &&
                    field(object, "duration", r.duration, &QJsonValue::isDouble,
                          [](const QJsonValue& v) { return v.toDouble(); }) &&
                    field(object, "instrumental", r.instrumental, &QJsonValue::isBool,
                          [](const QJsonValue& v) { return v.toBool(); }) &&
                    field(object, "plainLyrics", r.plainLyrics, &QJsonValue::isString, text) &&
                    field(object, "syncedLyrics", r.syncedLyrics, &QJsonValue::isString, text);
    if (!ok) return std::nullopt;
    return r;
}

} // namespace

LRCLibClient::LRCLibClient(QUrl origin, Scheduler& scheduler)
    : m_origin(std::move(origin))
    , m_scheduler(&scheduler) {}

QByteArray LRCLibClient::userAgent() {
    const QByteArray version(VELMORA_VERSION);
    return "Velmora/" + (version.isEmpty() ? QByteArray("dev") : version);
}

// The instrumental flag wins over any text in the record. Synced text that does not parse falls
// through to the plain text, and blank synced text does so without a log entry.
std::optional<Lyrics> LRCLibClient::Record::lyrics() const {
    if (instrumental.value_or(false)) return Lyrics::instrumental;
    if (syncedLyrics) {
        if (auto synced = Lyrics::lrc(*syncedLyrics)) return synced;
        if (!syncedLyrics->trimmed().isEmpty())
            qCInfo(lcLyrics) << "Synced lyrics without usable time tags ignored";
    }
    if (plainLyrics) return Lyrics::plain(*plainLyrics);
    return std::nullopt;
}

// Ordered from strict to loose, as the lookup stops at the first good answer. "Song - 2011
// Remaster" by "A & B", with album and length, gives five attempts: a lookup as reported, one for
// "Song" by "A", then three searches. With neither artist nor duration the list is empty.
std::vector<LRCLibClient::Attempt> LRCLibClient::attempts(const Query& query) {
    const QString& T = query.title;
    const QString& A = query.artist;
    const QString& L = query.album;
    const QString t = cleanTitle(T);
    const QString a = primaryArtist(A);
    std::vector<Attempt> list;
    const std::optional<qint64> D =
        known(query.duration) ? wholeSeconds(query.duration) : std::nullopt;
    if (!L.isEmpty() && !A.isEmpty() && D) {
        const QString seconds = QString::number(*D);
        list.push_back(
            Get{{{"track_name", T}, {"artist_name", A}, {"album_name", L}, {"duration", seconds}}});
        // Skipped when cleaning changed nothing, as it would repeat the request above.
        if (t != T || a != A)
            list.push_back(Get{
                {{"track_name", t}, {"artist_name", a}, {"album_name", L}, {"duration", seconds}}});
    }
    if (!a.isEmpty()) {
        list.push_back(Search{{{"track_name", t}, {"artist_name", a}}, std::nullopt});
        // This search and the next do not tie the artist to a field, so best() has to check the
        // artist of each record.
        list.push_back(Search{{{"q", a + u' ' + t}}, a});
        list.push_back(Search{{{"track_name", t}}, a});
    } else if (known(query.duration)) {
        // Without an artist, the length is all that can tell songs of the same title apart, so
        // this search is planned only when the duration is known.
        list.push_back(Search{{{"track_name", t}}, std::nullopt});
    }
    return list;
}

// Removes bracketed credits and edition notes, then a dashed edition note with all that follows
// it: "Song (feat. B) - 2011 Remaster" becomes "Song".
QString LRCLibClient::cleanTitle(const QString& title) {
    static const QRegularExpression bracketed(
        QStringLiteral(R"(\s*[\(\[](?:feat\.?|ft\.?|with|prod\.?|explicit|clean|bonus track|)"
                       R"(radio edit|(?:\d{4} )?remaster(?:ed)?)[^\)\]]*[\)\]])"),
        caseless);
    // The dash needs space on both sides, so hyphenated words stay whole, and the word boundary
    // keeps "Song - Lively" from being cut at "live".
    static const QRegularExpression dashed(
        QStringLiteral(R"(\s+[-–—]\s+(?:\d{4}\s+)?(?:remaster(?:ed)?|radio edit|single version|)"
                       R"(album version|mono|stereo|live|edit|explicit|clean|from|bonus track|)"
                       R"(original mix|sped up|slowed)\b.*$)"),
        caseless);
    QString cleaned = title;
    cleaned.remove(bracketed);
    cleaned.remove(dashed);
    cleaned = lyricstext::trimmed(cleaned);
    // A title made up of nothing but such a note, like "(Explicit)", is kept as it was, so a
    // search never loses its title.
    return cleaned.isEmpty() ? title : cleaned;
}

QString LRCLibClient::primaryArtist(const QString& artist) {
    // Word separators need space around them, so the "x" in "Foxes" does not split the name;
    // punctuation splits with or without space.
    static const QRegularExpression separator(
        QStringLiteral(R"(\s*(?:[,&;\/]|\s(?:feat\.?|ft\.?|x|with)\s)\s*)"), caseless);
    const QRegularExpressionMatch match = separator.match(artist);
    if (!match.hasMatch()) return artist;
    const QString before = lyricstext::trimmed(QStringView(artist).first(match.capturedStart()));
    // A separator at the very start leaves nothing before it; the full name is then used.
    return before.isEmpty() ? artist : before;
}

std::optional<LRCLibClient::Record>
LRCLibClient::best(const std::vector<Record>& records, const Query& query,
                   const std::optional<QString>& matchingArtist) {
    // Points into `records`, which outlives the loop; the winner is copied on return.
    std::vector<const Record*> kept;
    for (const Record& r : records) {
        if (!closeInLength(r, query) || !hasUsableLyrics(r)) continue;
        if (matchingArtist && !sameArtist(*matchingArtist, r.artistName)) continue;
        kept.push_back(&r);
    }
    if (kept.empty()) return std::nullopt;
    const Record* winner = kept.front();
    for (const Record* r : kept) {
        // Rank decides first and closeness second; on a full tie the earlier record stays. For a
        // 200 s track, synced lyrics at 206 s beat plain ones at 200 s, but lose to synced ones at
        // 203 s.
        const int better = rank(*r) - rank(*winner);
        if (better > 0 || (better == 0 && distance(*r, query) < distance(*winner, query)))
            winner = r;
    }
    return *winner;
}

std::optional<LRCLibClient::Record> LRCLibClient::decodeRecord(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return record(document.object());
}

std::optional<std::vector<LRCLibClient::Record>>
LRCLibClient::decodeRecords(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    std::vector<Record> records;
    for (const QJsonValue& value : document.array()) {
        auto r = record(value);
        // One malformed entry refuses the whole list. An empty array is a valid answer with no
        // records, which lets the lookup move on to its next attempt.
        if (!r) return std::nullopt;
        records.push_back(std::move(*r));
    }
    return records;
}

} // namespace velmora
