/*
 * Turns the loosely typed values a player sends on the bus into a checked PlayerState, and that
 * state into the payload the app reads. Raw values arrive as BusValue and are collected by the two
 * take() methods. PlayerState::takePlayerProperties() then applies them, passing rate and position
 * through the usable...() checks. nowPlayingPayload() builds a sorted list of fields from the
 * state, which compactJson() writes as text. A position is kept together with the clock time it
 * was read at, so a later moment can be worked out without asking the player. chooseActivePlayer()
 * stands apart and needs only a summary of each player.
 */
#include "PlayerPayload.h"

#include "nowplaying/PlayerTimes.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora::adapter {

namespace {

const std::string mprisPrefix = "org.mpris.MediaPlayer2.";

// `text` cut to its first `maximumText` characters (code points), never inside one.
std::string bounded(std::string text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The cut falls
        // on the first byte of character 513, so 600 two-byte letters are cut to 1024 bytes, which
        // is 512 whole letters.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters > maximumText) {
            text.resize(i);
            break;
        }
    }
    return text;
}

// A list is joined with ", "; an empty list or a value of another kind goes through textOf(), so a
// player that sends a plain string for its artists is still read.
std::string joinedArtists(const BusValue& value) {
    if (value.kind != BusValue::Kind::textList || value.textList.empty())
        return bounded(textOf(value));
    std::string joined;
    for (const std::string& artist : value.textList) {
        // Testing the address as well as `joined` keeps the separator after an empty first artist:
        // {"", "A"} gives ", A". The loop may stop past 2048 bytes because a UTF-8 character takes
        // at most 4 bytes, so there are already at least 513 characters and bounded() will cut the
        // text anyway.
        if (!joined.empty() || &artist != &value.textList.front()) joined += ", ";
        joined += artist;
        // Enough to fill what is kept: the rest of a long list is not joined at all.
        if (joined.size() > 4 * maximumText) break;
    }
    return bounded(std::move(joined));
}

// Text that is a whole number, in full (spaces around it allowed).
std::optional<std::int64_t> parsedInteger(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno when the number is out of range but does not clear it on success, so a
    // value left by an earlier call would be mistaken for an overflow.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) return std::nullopt;
    while (*end == ' ' || *end == '\t' || *end == '\n')
        ++end;
    // Anything left after the spaces rejects the whole text: "12.5" stops at the point and gives
    // none, not 12.
    if (*end != '\0') return std::nullopt;
    return value;
}

// Works like parsedInteger() but has no range check: "1e999" comes back as infinity, which
// usableRate() turns away with its isfinite test.
std::optional<double> parsedNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    while (*end == ' ' || *end == '\t' || *end == '\n')
        ++end;
    if (*end != '\0') return std::nullopt;
    return value;
}

} // namespace

// Each of these makers sets the kind and the one field that belongs to it, leaving the rest at
// their defaults. Readers must therefore look at `kind` before they touch a field. `cut` stays
// false, and there is no maker for an object path, so whoever decodes one sets these fields
// directly.
BusValue BusValue::ofText(std::string value) {
    BusValue result;
    result.kind = Kind::text;
    result.text = std::move(value);
    return result;
}

BusValue BusValue::ofTextList(std::vector<std::string> value) {
    BusValue result;
    result.kind = Kind::textList;
    result.textList = std::move(value);
    return result;
}

BusValue BusValue::ofSigned(std::int64_t value) {
    BusValue result;
    result.kind = Kind::signedInteger;
    result.signedInteger = value;
    return result;
}

BusValue BusValue::ofUnsigned(std::uint64_t value) {
    BusValue result;
    result.kind = Kind::unsignedInteger;
    result.unsignedInteger = value;
    return result;
}

BusValue BusValue::ofFloating(double value) {
    BusValue result;
    result.kind = Kind::floating;
    result.floating = value;
    return result;
}

BusValue BusValue::ofBoolean(bool value) {
    BusValue result;
    result.kind = Kind::boolean;
    result.boolean = value;
    return result;
}

std::string textOf(const BusValue& value) {
    switch (value.kind) {
    case BusValue::Kind::text:
        return value.text;
    case BusValue::Kind::textList:
        // A list of several strings has no single text, so it reads as empty; joinedArtists()
        // handles such lists itself before it comes here.
        return value.textList.size() == 1 ? value.textList.front() : "";
    case BusValue::Kind::signedInteger:
        return std::to_string(value.signedInteger);
    case BusValue::Kind::unsignedInteger:
        return std::to_string(value.unsignedInteger);
    case BusValue::Kind::floating:
        return shortestNumber(value.floating);
    case BusValue::Kind::boolean:
        return value.boolean ? "true" : "false";
    default:
        return {};
    }
}

std::optional<std::int64_t> integerOf(const BusValue& value) {
    switch (value.kind) {
    case BusValue::Kind::signedInteger:
        return value.signedInteger;
    // A value above 2^63-1 would turn negative in the conversion, so it gives none.
    case BusValue::Kind::unsignedInteger:
        if (value.unsignedInteger > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(value.unsignedInteger);
    case BusValue::Kind::floating:
        // The negated comparison also turns away NaN, for which every ordering test is false. The
        // bound lies just under 2^63 (about 9.223e18), so llround() always gets a value it can
        // represent; halves round away from zero, 2.5 to 3.
        if (!(std::abs(value.floating) < 9.2e18)) return std::nullopt;
        return std::int64_t(std::llround(value.floating));
    case BusValue::Kind::boolean:
        return value.boolean ? 1 : 0;
    case BusValue::Kind::text:
        return parsedInteger(value.text);
    default:
        return std::nullopt;
    }
}

std::optional<double> numberOf(const BusValue& value) {
    switch (value.kind) {
    case BusValue::Kind::signedInteger:
        return double(value.signedInteger);
    case BusValue::Kind::unsignedInteger:
        return double(value.unsignedInteger);
    case BusValue::Kind::floating:
        return value.floating;
    case BusValue::Kind::boolean:
        return value.boolean ? 1.0 : 0.0;
    case BusValue::Kind::text:
        return parsedNumber(value.text);
    default:
        return std::nullopt;
    }
}

// A list or an object path is never true, not even a list of one string, although textOf() would
// read that string.
bool truthOf(const BusValue& value) {
    switch (value.kind) {
    case BusValue::Kind::boolean:
        return value.boolean;
    case BusValue::Kind::signedInteger:
        return value.signedInteger != 0;
    case BusValue::Kind::unsignedInteger:
        return value.unsignedInteger != 0;
    case BusValue::Kind::floating:
        return value.floating != 0;
    case BusValue::Kind::text: {
        // Lowered on a copy, so that "False" and "FALSE" count as false too. Spaces are not
        // trimmed: " 0" is true.
        std::string lower = value.text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return !lower.empty() && lower != "0" && lower != "false";
    }
    default:
        return false;
    }
}

// A cut address or identifier is replaced by an empty value, because a shortened one would point
// at something else. With no object path in `trackId`, a seek falls back to a relative one. Cut
// titles, artists and albums are kept, as bounded() shortens them for the payload in any case.
void TrackMetadata::take(const std::string& key, BusValue value) {
    if (key == "xesam:title")
        title = std::move(value);
    else if (key == "xesam:artist")
        artists = std::move(value);
    else if (key == "xesam:album")
        album = std::move(value);
    else if (key == "mpris:length")
        length = std::move(value);
    else if (key == "mpris:artUrl")
        artUrl = value.cut ? BusValue() : std::move(value);
    else if (key == "mpris:trackid")
        trackId = value.cut ? BusValue() : std::move(value);
}

// A property that is taken counts as present even when its value is of kind `none`. For "Position"
// this matters: an empty value makes the position unknown, while an absent one leaves the known
// position in place.
void PlayerProperties::take(const std::string& name, BusValue value) {
    if (name == "PlaybackStatus")
        playbackStatus = std::move(value);
    else if (name == "Rate")
        rate = std::move(value);
    else if (name == "Shuffle")
        shuffle = std::move(value);
    else if (name == "Position")
        position = std::move(value);
}

// This is the wall clock, since the payload carries the time as an epoch timestamp. It can be set
// forwards or backwards while the program runs, so differences between two readings are not
// guaranteed to be positive.
std::int64_t epochMicrosNow() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<double> usableRate(const BusValue& value) {
    const std::optional<double> rate = numberOf(value);
    // NaN passes both range comparisons as false, so the isfinite test has to be there. A rate of
    // exactly 1000 is accepted, 0 is not.
    if (!rate || !std::isfinite(*rate) || *rate <= 0 || *rate > largestRate) return std::nullopt;
    return rate;
}

std::optional<std::int64_t> usablePosition(const BusValue& value) {
    // Players send the position as a 64-bit integer, some as another number type: each
    // becomes a whole count in its own type (or none) before the bound is applied.
    const std::optional<std::int64_t> micros = integerOf(value);
    if (!micros || !isPlayerTime(double(*micros))) return std::nullopt;
    return micros;
}

std::optional<std::int64_t> usableLength(const BusValue& value) {
    const std::optional<std::int64_t> micros = usablePosition(value);
    // Some players may report 0 for a track of unknown length; returning none leaves
    // "durationMicros" out of the payload.
    if (!micros || *micros <= 0) return std::nullopt;
    return micros;
}

std::int64_t saturatingDifference(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    // The subtraction can only overflow when the operands lie on opposite sides of zero, so the
    // sign of `b` tells the direction. With `a` at the largest integer and `b` at -1 the result
    // stays at the largest integer.
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

void PlayerState::setRate(const BusValue& value) {
    // An unusable rate becomes 1 and does not keep the previous one, so `rate` is always finite
    // and above 0 after this call.
    rate = usableRate(value).value_or(1.0);
}

void PlayerState::setPosition(const BusValue& value, std::int64_t nowEpochMicros) {
    positionMicros = usablePosition(value);
    // The time is set even when the position is unusable; readers test `positionMicros` first, so
    // the time means nothing without it.
    positionEpochMicros = nowEpochMicros;
}

// While the player is playing, adds the time since the reading multiplied by the rate: a position
// of 10,000,000 read 2,000,000 microseconds ago at rate 1.5 gives 13,000,000. In any other status
// the stored position is returned unchanged.
std::optional<std::int64_t> PlayerState::currentPositionMicros(std::int64_t nowEpochMicros) const {
    if (!positionMicros || !isPlaying()) return positionMicros;
    // In doubles, held within the usable range: a clock that jumped cannot overflow it.
    const double moved = (double(nowEpochMicros) - double(positionEpochMicros)) * rate;
    constexpr double largest = double(playerTimeLimitMicros - 1);
    const double position = std::clamp(double(*positionMicros) + moved, -largest, largest);
    return std::int64_t(position);
}

bool PlayerState::takePlayerProperties(const PlayerProperties& properties,
                                       std::int64_t nowEpochMicros) {
    // Must be worked out before any property is applied, because the time so far passed under the
    // old status and rate. If a player read at 5 s pauses 3 s later, this gives 8 s; after the new
    // status is stored it would give 5 s.
    const std::optional<std::int64_t> reached = currentPositionMicros(nowEpochMicros);
    bool movesPosition = false;
    if (properties.metadata) {
        // The metadata is replaced as a whole, so an entry missing from the new map does not
        // survive from the previous track.
        metadata = *properties.metadata;
        movesPosition = true;
    }
    if (properties.playbackStatus) {
        playbackStatus = textOf(*properties.playbackStatus);
        movesPosition = true;
    }
    if (properties.rate) {
        setRate(*properties.rate);
        movesPosition = true;
    }
    if (properties.shuffle) shuffle = truthOf(*properties.shuffle);
    // Comes after the other properties and ends the call: a position that arrived with them is
    // already the fresh reading, so it replaces `reached` and no further question is needed.
    if (properties.position) {
        setPosition(*properties.position, nowEpochMicros);
        return false;
    }
    // A change of shuffle alone does not affect where the player is, so the position and its time
    // are left as they were.
    if (!movesPosition) return false;
    // Until the new reading comes, the change is reported with where the player had got
    // to by now, not with a reading from before it started or stopped playing.
    if (reached) {
        positionMicros = reached;
        positionEpochMicros = nowEpochMicros;
    }
    return true;
}

std::string applicationIdentifier(const PlayerState& state) {
    if (!state.desktopEntry.empty()) return bounded(state.desktopEntry);
    // The prefix is dropped by its length without being compared, so `service` is expected to be
    // an MPRIS bus name. The minimum keeps substr() from throwing when the name is shorter than
    // the prefix.
    std::string name = state.service.substr(std::min(mprisPrefix.size(), state.service.size()));
    // An instance suffix: ".instance" and digits or underscores to the end.
    const std::size_t instance = name.rfind(".instance");
    // The 9 is the length of ".instance". "app.instance_1_42" becomes "app", while "app.instanceB"
    // stays whole because a letter follows.
    if (instance != std::string::npos &&
        name.find_first_not_of("0123456789_", instance + 9) == std::string::npos)
        name.erase(instance);
    return name;
}

// Gathers the fields in a convenient order and sorts them at the end. Text that is empty is left
// out, so a missing title gives no "title" key.
Payload nowPlayingPayload(const PlayerState& state, bool withArtwork) {
    if (state.playbackStatus.empty() || state.playbackStatus == "Stopped") return {};
    const TrackMetadata& metadata = state.metadata;
    Payload payload;
    const auto putString = [&](const char* key, std::string value) {
        if (!value.empty()) payload.push_back({key, std::move(value)});
    };
    putString("title", bounded(textOf(metadata.title)));
    putString("artist", joinedArtists(metadata.artists));
    putString("album", bounded(textOf(metadata.album)));
    putString("bundleIdentifier", applicationIdentifier(state));
    payload.push_back({"playing", state.isPlaying()});
    // A paused player reports 0 here, while `state.rate` keeps its value for when it plays again.
    payload.push_back({"playbackRate", state.isPlaying() ? state.rate : 0.0});
    if (const auto length = usableLength(metadata.length))
        payload.push_back({"durationMicros", double(*length)});
    // Without a position no elapsed time is reported: a timestamp of 0 would have the
    // app run the track on from 1970, to its end.
    if (state.positionMicros) {
        // The position goes out as it was read, not moved on to the present, and must stay paired
        // with its own timestamp so that the reader can count on from there.
        payload.push_back({"elapsedTimeMicros", double(*state.positionMicros)});
        payload.push_back({"timestampEpochMicros", double(state.positionEpochMicros)});
    }
    if (state.shuffle) payload.push_back({"shuffleMode", std::int64_t(*state.shuffle ? 3 : 1)});
    if (withArtwork) putString("artworkData", state.artworkData);
    // compactJson() writes the fields in the order it finds them, so the sorting has to happen
    // here; "album", for one, is added after "artist" but comes first in the output.
    std::sort(payload.begin(), payload.end(),
              [](const PayloadField& a, const PayloadField& b) { return a.key < b.key; });
    return payload;
}

std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    // Qt writes whole numbers up to 2^53 as integers.
    constexpr double largestWrittenWhole = 9007199254740992.0;
    // Written in full even where an exponent would be shorter: 180000000 stays so, while
    // shortestNumber() would make it "1.8e+08". Negative zero comes out as "0" through the integer
    // conversion.
    if (std::trunc(value) == value && std::abs(value) <= largestWrittenWhole)
        return std::to_string(std::int64_t(value));
    return shortestNumber(value);
}

// Takes the digits and the exponent from to_chars, builds both forms from them and returns the
// shorter. For 0.00025 the digits are "25" and the exponent is -4, giving "0.00025" and "2.5e-04";
// both have 7 characters, so the plain one wins.
std::string shortestNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Catches negative zero as well, which would otherwise keep its sign.
    if (value == 0) return "0";
    // The shortest digits that read back as the same number, and the power of ten of
    // the first.
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc()) return "null";
    const std::string scientific(buffer, end);
    const std::size_t e = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
        if (scientific[i] != '.') digits += scientific[i];
    }
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    const int count = int(digits.size());

    std::string exponentForm = digits.substr(0, 1);
    if (count > 1) exponentForm += '.' + digits.substr(1);
    const int magnitude = std::abs(exponent);
    exponentForm += exponent < 0 ? "e-" : "e+";
    // The exponent has at least two digits, and this zero counts in the length comparison below.
    if (magnitude < 10) exponentForm += '0';
    exponentForm += std::to_string(magnitude);

    std::string plainForm;
    const int point = exponent + 1; // digits before the decimal point
    // Three cases by where the point falls: before all digits (0.00025), after all of them, filled
    // up with zeros (digits "12" and point 4 give "1200"), or between them (digits "125" and point
    // 2 give "12.5").
    if (point <= 0) {
        plainForm = "0." + std::string(std::size_t(-point), '0') + digits;
    } else if (point >= count) {
        plainForm = digits + std::string(std::size_t(point - count), '0');
    } else {
        plainForm = digits.substr(0, std::size_t(point)) + '.' + digits.substr(std::size_t(point));
    }
    // The sign is left out of both forms until now; it would lengthen them equally and not change
    // the choice.
    const std::string& chosen = plainForm.size() <= exponentForm.size() ? plainForm : exponentForm;
    return negative ? '-' + chosen : chosen;
}

namespace {

void appendJsonString(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace

std::string compactJson(const Payload& payload) {
    std::string out = "{";
    for (const PayloadField& field : payload) {
        // More than the opening brace means that a field has been written before this one. An
        // empty payload gives "{}".
        if (out.size() > 1) out += ',';
        appendJsonString(out, field.key);
        out += ':';
        // The last branch takes whatever is not a string, flag or double to be a whole number;
        // std::get throws otherwise, so a type added to the variant needs its own branch before
        // it.
        if (const auto* text = std::get_if<std::string>(&field.value))
            appendJsonString(out, *text);
        else if (const auto* flag = std::get_if<bool>(&field.value))
            out += *flag ? "true" : "false";
        else if (const auto* number = std::get_if<double>(&field.value))
            out += jsonNumber(*number);
        else
            out += std::to_string(std::get<std::int64_t>(field.value));
    }
    return out + '}';
}

// The first pass finds the best player by playing, then by `seen`; on equal `seen` the earlier
// entry stays. The second lets `preferred` replace it only if both play or neither does. With A
// paused, B playing (seen 3) and C playing (seen 5), the choice is C; preferring B gives B, but
// preferring A still gives C.
std::optional<std::size_t> chooseActivePlayer(const std::vector<PlayerCandidate>& players,
                                              const std::string& preferred) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const PlayerCandidate& entry = players[i];
        if (!best) {
            best = i;
            continue;
        }
        const PlayerCandidate& chosen = players[*best];
        if ((entry.playing && !chosen.playing) ||
            (entry.playing == chosen.playing && entry.seen > chosen.seen))
            best = i;
    }
    if (!best) return std::nullopt;
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (players[i].service == preferred && players[i].playing == players[*best].playing)
            return i;
    }
    return best;
}

} // namespace velmora::adapter
