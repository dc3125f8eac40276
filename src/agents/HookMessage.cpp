#include "agents/HookMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace velmora {

namespace {

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the next byte of a string that needs a closer look lies: a quote, a backslash, a
// control character or a byte of a multi-byte character. `end` when there is none.
const char* nextSpecialPlain(const char* p, const char* end) {
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    }
    return end;
}

#if defined(__SSE2__)
const char* nextSpecialSse2(const char* p, const char* end) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // As signed bytes, those below 0x20 are the control characters and 0x80 and up.
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
            _mm_cmplt_epi8(bytes, space));
        if (const int mask = _mm_movemask_epi8(special)) return p + __builtin_ctz(unsigned(mask));
    }
    return nextSpecialPlain(p, end);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMORA_HOOK_AVX2 1
// The same, 64 bytes a step: long texts are almost all plain bytes, and a megabyte of
// them is looked at while the peer is still sending.
__attribute__((target("avx2"))) const char* nextSpecialAvx2(const char* p, const char* end) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i space = _mm256_set1_epi8(0x20);
#define VELMORA_SPECIAL(bytes)                                                                     \
    _mm256_or_si256(                                                                               \
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash)),     \
        _mm256_cmpgt_epi8(space, bytes))
    for (; end - p >= 64; p += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i a = VELMORA_SPECIAL(low);
        const __m256i b = VELMORA_SPECIAL(high);
        const __m256i any = _mm256_or_si256(a, b);
        if (_mm256_testz_si256(any, any)) continue;
        if (const unsigned mask = unsigned(_mm256_movemask_epi8(a))) return p + __builtin_ctz(mask);
        return p + 32 + __builtin_ctz(unsigned(_mm256_movemask_epi8(b)));
    }
    if (end - p >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (const unsigned mask = unsigned(_mm256_movemask_epi8(VELMORA_SPECIAL(bytes))))
            return p + __builtin_ctz(mask);
        p += 32;
    }
#undef VELMORA_SPECIAL
    return nextSpecialSse2(p, end);
}
#endif

using NextSpecial = const char* (*)(const char*, const char*);

NextSpecial chooseNextSpecial() {
#if defined(VELMORA_HOOK_AVX2)
    if (__builtin_cpu_supports("avx2")) return nextSpecialAvx2;
#endif
#if defined(__SSE2__)
    return nextSpecialSse2;
#else
    return nextSpecialPlain;
#endif
}

const NextSpecial nextSpecial = chooseNextSpecial();

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One UTF-8 character at `p`, checked strictly: its code point, or -1 when the bytes
// are not one (or are a noncharacter, left to Qt), or -2 when the data ends inside it.
char32_t constexpr badCharacter = char32_t(-1);
char32_t constexpr cutCharacter = char32_t(-2);
char32_t utf8Character(const char*& p, const char* end) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const unsigned char lead = u[0];
    int length = 0;
    char32_t c = 0;
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return badCharacter;
    }
    for (int i = 1; i < length; ++i) {
        if (p + i >= end) return cutCharacter;
        const unsigned char next = u[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return badCharacter;
        c = (c << 6) | (next & 0x3F);
    }
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return badCharacter;
    p += length;
    return c;
}

// A value of the payload: its first byte and the byte after it. Strings span their
// content, without the quotes.
struct Span {
    enum Type { none, string, object, other } type = none;
    const char* begin = nullptr;
    const char* end = nullptr;
};

// The keys whose values make an event.
enum Key {
    name,
    session,
    folder,
    transcript,
    notificationType,
    toolName,
    prompt,
    message,
    answer,
    toolInput,
    command,
    keyCount
};
constexpr const char* keyNames[] = {
    "hook_event_name",        "session_id", "cwd",    "transcript_path",
    "notification_type",      "tool_name",  "prompt", "message",
    "last_assistant_message", "tool_input", "command"};

// How far a look at the bytes got: all is well, the data ends too soon, or the bytes
// leave the strict form.
enum Result { done, incomplete, unusual };

using CheckedString = HookMessageReader::Checked;

// Strings shorter than this are not worth remembering.
constexpr qsizetype minChecked = 512;

// Takes the byte of a string at `at` that needs a look (a quote, a backslash, a control
// character or the lead byte of a multi-byte character) with what belongs to it, and
// moves past it; `ended` tells that it was the closing quote.
Result takeSpecial(const char*& at, const char* end, bool& ended) {
    static const auto simpleEscapes = [] {
        std::array<bool, 256> table{};
        for (unsigned char c : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'})
            table[c] = true;
        return table;
    }();
    const auto c = static_cast<unsigned char>(*at);
    if (c == '"') {
        ended = true;
        ++at;
        return done;
    }
    if (c == '\\') {
        if (end - at < 2) return incomplete;
        const auto escaped = static_cast<unsigned char>(at[1]);
        if (simpleEscapes[escaped]) {
            at += 2;
            return done;
        }
        if (escaped != 'u') return unusual;
        for (int i = 2; i < 6; ++i) {
            if (end - at <= i) return incomplete;
            if (hexValue(at[i]) < 0) return unusual;
        }
        at += 6;
        return done;
    }
    if (c < 0x20) return unusual;
    const char32_t character = utf8Character(at, end);
    if (character == cutCharacter) return incomplete;
    if (character == badCharacter) return unusual;
    return done;
}

// Checks the content of a string from `p`, byte by byte that needs a look, until `p` has
// reached `until` (on a byte that begins a character): `done` with `ended` when the
// closing quote came first and `p` after it; otherwise as scanString.
Result scanStringUntil(const char*& p, const char* end, const char* until, bool& ended) {
    while (p < until) {
        p = nextSpecial(p, end);
        if (p == end) return incomplete;
        const char* at = p;
        if (const Result r = takeSpecial(at, end, ended); r != done) return r;
        p = at;
        if (ended) return done;
    }
    return done;
}

Result scanStringPlain(const char*& p, const char* end) {
    bool ended = false;
    return scanStringUntil(p, end, end, ended);
}

#if defined(VELMORA_HOOK_AVX2)
// The bytes of the 64 at `lo` and `hi` that equal `c`, one bit each.
__attribute__((target("avx2"))) inline quint64 equalBits(__m256i lo, __m256i hi, char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    return quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, wanted)))) |
           quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, wanted)))) << 32;
}

// The bytes of the 64 that may follow a backslash as a simple escape (" \\ / b f n r t),
// one bit each: a byte is one when the bit of its high half is among its low half's.
__attribute__((target("avx2"))) inline quint64 simpleEscapeBits(__m256i lo, __m256i hi) {
    // Bits: 1 for the high half 2 ("/), 2 for 5 (\\), 4 for 6 (b f n), 8 for 7 (r t).
    const __m256i byLow = _mm256_setr_epi8(0, 0, 1 | 4 | 8, 0, 8, 0, 4, 0, 0, 0, 0, 0, 2, 0, 4, 1,
                                           0, 0, 1 | 4 | 8, 0, 8, 0, 4, 0, 0, 0, 0, 0, 2, 0, 4, 1);
    const __m256i byHigh = _mm256_setr_epi8(0, 0, 1, 0, 0, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                            0, 0, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i lowHalf = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    auto bits = [&](__m256i bytes) __attribute__((target("avx2"))) {
        const __m256i low = _mm256_shuffle_epi8(byLow, _mm256_and_si256(bytes, lowHalf));
        const __m256i high =
            _mm256_shuffle_epi8(byHigh, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowHalf));
        const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), zero);
        return quint64(quint32(~_mm256_movemask_epi8(none)));
    };
    return bits(lo) | bits(hi) << 32;
}

// Long strings, 64 bytes a step without a branch for each escape: the bytes that a
// backslash escapes follow from the runs of backslashes (an odd run escapes the byte
// after it), and a block of plain characters and simple escapes needs no closer look.
// A block with anything else (a control character, a multi-byte character, a \u escape,
// a bad escape) is looked at byte by byte.
__attribute__((target("avx2"))) Result scanStringAvx2(const char*& p, const char* end) {
    constexpr quint64 evenBits = 0x5555555555555555ULL;
    quint64 escapedIn = 0; // the block's first byte is escaped by the block before
    bool ended = false;
    const char* at = p;
    while (end - at >= 64) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        const __m256i space = _mm256_set1_epi8(0x20);
        // As signed bytes, those below 0x20 are the control characters and 0x80 and up.
        const quint64 hard = quint64(quint32(_mm256_movemask_epi8(_mm256_cmpgt_epi8(space, lo)))) |
                             quint64(quint32(_mm256_movemask_epi8(_mm256_cmpgt_epi8(space, hi))))
                                 << 32;
        const quint64 simple = simpleEscapeBits(lo, hi);
        quint64 backslashes = equalBits(lo, hi, '\\') & ~escapedIn;
        const quint64 followsEscape = backslashes << 1 | escapedIn;
        const quint64 oddStarts = backslashes & ~evenBits & ~followsEscape;
        quint64 evenStarts = 0;
        const quint64 escapedOut = __builtin_add_overflow(oddStarts, backslashes, &evenStarts);
        const quint64 escaped = (evenBits ^ (evenStarts << 1)) & followsEscape;
        const quint64 quotes = equalBits(lo, hi, '"') & ~escaped;
        // The bytes up to the closing quote, or all of them.
        const quint64 inString = quotes ? (quotes & (0 - quotes)) - 1 : ~quint64(0);
        if (((hard | (escaped & ~simple)) & inString) == 0) {
            if (quotes) {
                p = at + __builtin_ctzll(quotes) + 1;
                return done;
            }
            escapedIn = escapedOut;
            at += 64;
            continue;
        }
        // From the escape that reaches into the block, if any, to past the block.
        const char* from = at - escapedIn;
        if (const Result r = scanStringUntil(from, end, at + 64, ended); r != done || ended) {
            p = from;
            return r;
        }
        at = from;
        escapedIn = 0;
    }
    p = at - escapedIn;
    return scanStringPlain(p, end);
}
#endif

using ScanString = Result (*)(const char*&, const char*);

ScanString chooseScanString() {
#if defined(VELMORA_HOOK_AVX2)
    if (__builtin_cpu_supports("avx2")) return scanStringAvx2;
#endif
    return scanStringPlain;
}

// Checks the content of a string from `p`, up to and with its closing quote: `done`
// with `p` after the quote, or `incomplete` with `p` where more bytes are needed, or
// `unusual` with `p` at the byte that leaves the strict form.
const ScanString scanString = chooseScanString();

// Finds the closing quote of a string from `p` without checking what the string holds:
// the first quote after an even run of backslashes. `done` with `p` after it, or
// `incomplete`.
Result skipString(const char*& p, const char* end) {
    for (const char* from = p;;) {
        const auto* quote =
            static_cast<const char*>(std::memchr(from, '"', std::size_t(end - from)));
        if (!quote) return incomplete;
        const char* run = quote;
        while (run > p && run[-1] == '\\')
            --run;
        if ((quote - run) % 2 == 0) {
            p = quote + 1;
            return done;
        }
        from = quote + 1;
    }
}

// The strict reader: RFC 8259 JSON without exponents, with every string in valid UTF-8,
// escaped control characters and the standard escapes only. It stops as soon as the
// text leaves that form (`unusual`) or ends before the object does (`incomplete`).
class StrictReader {
public:
    // `checked` lists the contents of strings already found well-formed, as offsets from
    // `base`, in order; the reader skips them.
    StrictReader(const char* begin, const char* end, const char* base = nullptr,
                 const std::vector<CheckedString>* checked = nullptr)
        : m_p(begin)
        , m_end(end)
        , m_base(base)
        , m_checked(checked) {}

    // Reads one object and the white space after it, to the end of the data. At the top
    // level `keys` gets the last value of each key of `wanted`.
    Result object(const std::vector<Key>& wanted, Span* keys) {
        skipSpace();
        if (m_p == m_end) return incomplete;
        if (*m_p != '{') return unusual;
        if (const Result r = readObject(0, &wanted, keys); r != done) return r;
        skipSpace();
        return m_p == m_end ? done : unusual;
    }

private:
    static constexpr int maxDepth = 512;
    static constexpr int maxDigits = 300; // far from the edge of a double

    void skipSpace() {
        while (m_p < m_end && isJsonSpace(*m_p))
            ++m_p;
    }

    // At '{'.
    Result readObject(int depth, const std::vector<Key>* wanted, Span* keys) {
        if (depth > maxDepth) return unusual;
        ++m_p;
        skipSpace();
        if (m_p == m_end) return incomplete;
        if (*m_p == '}') return ++m_p, done;
        for (;;) {
            if (*m_p != '"') return unusual;
            Span key;
            if (const Result r = readString(key); r != done) return r;
            skipSpace();
            if (m_p == m_end) return incomplete;
            if (*m_p != ':') return unusual;
            ++m_p;
            skipSpace();
            Span value;
            if (const Result r = readValue(depth, value); r != done) return r;
            if (wanted && !m_checksStrings &&
                std::memchr(key.begin, '\\', std::size_t(key.end - key.begin)))
                m_escapedKey = true; // its name is known only once it is checked
            else if (wanted)
                remember(key, value, *wanted, keys);
            skipSpace();
            if (m_p == m_end) return incomplete;
            if (*m_p == '}') return ++m_p, done;
            if (*m_p != ',') return unusual;
            ++m_p;
            skipSpace();
            if (m_p == m_end) return incomplete;
        }
    }

    // At '['.
    Result readArray(int depth) {
        if (depth > maxDepth) return unusual;
        ++m_p;
        skipSpace();
        if (m_p == m_end) return incomplete;
        if (*m_p == ']') return ++m_p, done;
        for (;;) {
            Span ignored;
            if (const Result r = readValue(depth, ignored); r != done) return r;
            skipSpace();
            if (m_p == m_end) return incomplete;
            if (*m_p == ']') return ++m_p, done;
            if (*m_p != ',') return unusual;
            ++m_p;
            skipSpace();
            if (m_p == m_end) return incomplete;
        }
    }

    Result readValue(int depth, Span& value) {
        if (m_p == m_end) return incomplete;
        value.begin = m_p;
        switch (*m_p) {
        case '{':
            value.type = Span::object;
            if (const Result r = readObject(depth + 1, nullptr, nullptr); r != done) return r;
            break;
        case '[':
            value.type = Span::other;
            if (const Result r = readArray(depth + 1); r != done) return r;
            break;
        case '"':
            return readString(value);
        case 't':
            value.type = Span::other;
            return readLiteral("true");
        case 'f':
            value.type = Span::other;
            return readLiteral("false");
        case 'n':
            value.type = Span::other;
            return readLiteral("null");
        default:
            value.type = Span::other;
            if (const Result r = readNumber(); r != done) return r;
        }
        value.end = m_p;
        return done;
    }

    Result readLiteral(const char* literal) {
        for (const char* l = literal; *l; ++l, ++m_p) {
            if (m_p == m_end) return incomplete;
            if (*m_p != *l) return unusual;
        }
        return done;
    }

    Result readNumber() {
        auto digits = [&] {
            const char* start = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p - start;
        };
        if (*m_p == '-') ++m_p;
        if (m_p == m_end) return incomplete;
        qsizetype count = 0;
        if (*m_p == '0') {
            ++m_p, count = 1;
        } else if (*m_p >= '1' && *m_p <= '9') {
            count = digits();
        } else {
            return unusual;
        }
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            const qsizetype fraction = digits();
            if (fraction == 0) return m_p == m_end ? incomplete : unusual;
            count += fraction;
        }
        if (m_p == m_end) return incomplete; // a number never ends the object
        if (*m_p == 'e' || *m_p == 'E' || count > maxDigits) return unusual;
        return done;
    }

    // At '"'; the span gets the content between the quotes.
    Result readString(Span& value) {
        value.type = Span::string;
        value.begin = ++m_p;
        if (m_checked) {
            const qsizetype offset = m_p - m_base;
            while (m_nextChecked < m_checked->size() && (*m_checked)[m_nextChecked].begin < offset)
                ++m_nextChecked;
            if (m_nextChecked < m_checked->size() && (*m_checked)[m_nextChecked].begin == offset) {
                value.end = m_base + (*m_checked)[m_nextChecked].end;
                m_p = value.end + 1;
                return done;
            }
        }
        const char* p = m_p;
        const Result result = m_checksStrings ? scanString(p, m_end) : skipString(p, m_end);
        m_p = p;
        if (result == done) value.end = p - 1;
        return result;
    }

    static void remember(const Span& key, const Span& value, const std::vector<Key>& wanted,
                         Span* keys) {
        const qsizetype length = key.end - key.begin;
        if (length > 6 * 24) return; // longer than any wanted key, even fully escaped
        const bool plain = !std::memchr(key.begin, '\\', std::size_t(length));
        QString decoded;
        for (Key k : wanted) {
            const char* name = keyNames[k];
            const bool same = plain ? qsizetype(std::strlen(name)) == length &&
                                          std::memcmp(name, key.begin, std::size_t(length)) == 0
                                    : (decoded.isEmpty() ? decoded = decodeKey(key) : decoded) ==
                                          QLatin1String(name);
            if (same) keys[k] = value;
        }
    }

    static QString decodeKey(const Span& key);

    const char* m_p;
    const char* m_end;
    const char* m_base;
    const std::vector<CheckedString>* m_checked;
    std::size_t m_nextChecked = 0;
    bool m_checksStrings = true;
    bool m_escapedKey = false;

public:
    // Reads the structure only: strings are skipped to their closing quotes unchecked.
    void skipStrings() { m_checksStrings = false; }
    // A key of the top level held an escape (and was not compared) while skipping.
    bool sawEscapedKey() const { return m_escapedKey; }
};

// The content of a checked string, decoded until at least `limit` UTF-16 code units
// (all of it for a negative limit). `whole` tells whether all of it was decoded.
QString decode(const Span& span, qsizetype limit, bool& whole) {
    QString text;
    // A character takes at most as many code units as it has bytes; the last one read
    // may pass the limit by one.
    const qsizetype bytes = span.end - span.begin;
    text.reserve(limit < 0 ? bytes : std::min(bytes, limit + 1));
    const char* p = span.begin;
    while (p < span.end && (limit < 0 || text.size() < limit)) {
        const char* special = nextSpecial(p, span.end);
        if (limit >= 0) special = std::min(special, p + (limit - text.size()));
        text.append(QLatin1StringView(p, special - p));
        p = special;
        if (p == span.end || (limit >= 0 && text.size() >= limit)) break;
        if (*p == '\\') {
            const char escaped = p[1];
            switch (escaped) {
            case 'b':
                text.append(QChar(u'\b'));
                break;
            case 'f':
                text.append(QChar(u'\f'));
                break;
            case 'n':
                text.append(QChar(u'\n'));
                break;
            case 'r':
                text.append(QChar(u'\r'));
                break;
            case 't':
                text.append(QChar(u'\t'));
                break;
            case 'u': {
                char16_t unit = 0;
                for (int i = 2; i < 6; ++i)
                    unit = char16_t(unit * 16 + hexValue(p[i]));
                text.append(QChar(unit));
                p += 4;
                break;
            }
            default:
                text.append(QLatin1Char(escaped));
                break;
            }
            p += 2;
        } else {
            const char32_t c = utf8Character(p, span.end);
            if (QChar::requiresSurrogates(c)) {
                text.append(QChar(QChar::highSurrogate(c)));
                text.append(QChar(QChar::lowSurrogate(c)));
            } else {
                text.append(QChar(char16_t(c)));
            }
        }
    }
    whole = p >= span.end;
    return text;
}

QString StrictReader::decodeKey(const Span& key) {
    bool whole = true;
    return decode(key, -1, whole);
}

std::optional<QString> text(const Span& span) {
    if (span.type != Span::string) return std::nullopt;
    bool whole = true;
    return decode(span, -1, whole);
}

// AgentEvent::line of a string value, decoding no more of it than the line needs.
std::optional<QString> line(const Span& span) {
    if (span.type != Span::string) return std::nullopt;
    // A line holds at most 141 characters, so the first try is short; a longer one (the
    // characters of some scripts take several code units) is decoded again.
    for (qsizetype limit = 256;; limit *= 4) {
        bool whole = true;
        const QString part = decode(span, limit, whole);
        AgentEvent::PartialLine result = AgentEvent::line(part, whole);
        if (result.settled) return std::move(result.line);
    }
}

} // namespace

std::optional<CodingAgent> HookMessage::agentOf(QByteArrayView firstLine) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(firstLine);
    if (decoder.hasError()) return std::nullopt;
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return fromRaw<CodingAgent>(text.mid(begin, end - begin));
}

namespace {

std::optional<HookMessage> readMessage(QByteArrayView data,
                                       const std::vector<CheckedString>* checked) {
    // A whole object ends the data, white space aside: until then there is no message.
    qsizetype last = data.size();
    while (last > 0 && isJsonSpace(data[last - 1]))
        --last;
    if (last == 0 || data[last - 1] != '}') return std::nullopt;
    const qsizetype newline = data.indexOf('\n');
    if (newline < 0) return std::nullopt;
    const auto agent = HookMessage::agentOf(data.first(newline));
    if (!agent) return std::nullopt;

    const char* begin = data.data() + newline + 1;
    const char* end = data.data() + data.size();
    Span keys[keyCount];
    static const std::vector<Key> topLevel = {
        name,     session, folder,  transcript, notificationType,
        toolName, prompt,  message, answer,     toolInput};
    switch (StrictReader(begin, end, data.data(), checked).object(topLevel, keys)) {
    case incomplete:
        return std::nullopt;
    case unusual: {
        // Qt's parser decides what lies outside the strict form.
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray(begin, end - begin), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
        return HookMessage{*agent, AgentEvent::Fields::of(document.object())};
    }
    case done:
        break;
    }
    HookMessage result{*agent, {}};
    AgentEvent::Fields& fields = result.fields;
    fields.name = text(keys[name]);
    fields.session = text(keys[session]);
    fields.folder = text(keys[folder]);
    fields.transcript = text(keys[transcript]);
    fields.notificationType = text(keys[notificationType]);
    fields.toolName = text(keys[toolName]);
    fields.prompt = line(keys[prompt]);
    fields.message = line(keys[message]);
    fields.answer = line(keys[answer]);
    if (keys[toolInput].type == Span::object) {
        Span inner[keyCount];
        static const std::vector<Key> commandOnly = {command};
        StrictReader(keys[toolInput].begin, keys[toolInput].end).object(commandOnly, inner);
        fields.command = line(inner[command]);
    }
    return result;
}

} // namespace

std::optional<QByteArrayView> HookMessage::eventName(QByteArrayView data) {
    qsizetype last = data.size();
    while (last > 0 && isJsonSpace(data[last - 1]))
        --last;
    if (last == 0 || data[last - 1] != '}') return std::nullopt;
    const qsizetype newline = data.indexOf('\n');
    if (newline < 0 || !agentOf(data.first(newline))) return std::nullopt;
    StrictReader reader(data.data() + newline + 1, data.data() + data.size());
    reader.skipStrings();
    Span keys[keyCount];
    static const std::vector<Key> nameOnly = {name};
    if (reader.object(nameOnly, keys) != done || reader.sawEscapedKey() ||
        keys[name].type != Span::string)
        return std::nullopt;
    const QByteArrayView raw(keys[name].begin, keys[name].end - keys[name].begin);
    if (raw.contains('\\')) return std::nullopt;
    return raw;
}

std::optional<HookMessage> HookMessage::read(QByteArrayView data) {
    return readMessage(data, nullptr);
}

std::optional<HookMessage> HookMessageReader::read(QByteArrayView data) {
    // The new bytes are looked at for the strings they hold (the last of a long string
    // usually comes with the end of the object); only data that ends like an object is
    // then read whole.
    const qsizetype before = m_scanned;
    scan(data);
    qsizetype last = data.size();
    while (last > before && isJsonSpace(data[last - 1]))
        --last;
    if (last > 0 && data[last - 1] == '}') return readMessage(data, &m_checked);
    return std::nullopt;
}

void HookMessageReader::scan(QByteArrayView data) {
    if (m_gaveUp) return;
    if (m_payload < 0) {
        const qsizetype newline = data.indexOf('\n', m_scanned);
        if (newline < 0) {
            m_scanned = data.size();
            return;
        }
        m_scanned = m_payload = newline + 1;
    }
    const char* base = data.data();
    const char* p = base + m_scanned;
    const char* end = base + data.size();
    while (p < end) {
        if (m_stringBegin < 0) {
            // Outside strings a quote always opens one (or the payload is no JSON).
            const auto* quote = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
            if (!quote) {
                p = end;
                break;
            }
            p = quote + 1;
            m_stringBegin = p - base;
            continue;
        }
        const char* contentEnd = p;
        const Result result = scanString(contentEnd, end);
        if (result == unusual) {
            m_gaveUp = true; // the strict reader will find out for itself
            return;
        }
        p = contentEnd;
        if (result == incomplete) break; // looked at again with more bytes
        const qsizetype quote = (p - 1) - base;
        if (quote - m_stringBegin >= minChecked) m_checked.push_back({m_stringBegin, quote});
        m_stringBegin = -1;
    }
    m_scanned = p - base;
}

} // namespace velmora
