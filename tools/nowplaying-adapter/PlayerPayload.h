// A player's state and the now-playing payload the app reads from it. Plain C++: both
// adapter programs (the lean one-shot reader and the Qt stream) build their payloads
// here, from values they decode off the bus each in their own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::adapter {

// How long a call on the bus may take before it counts as failed.
constexpr int callTimeoutMs = 2000;
// A single command never outlives this, whatever the players do.
constexpr int commandDeadlineMs = 4000;
// How long a reading of all of a player's properties may take before it counts as failed:
// a player may take seconds to write out a track of megabytes, and it is shown once it
// has. Nothing waits on it that long: the stream reports without a player it has not read
// yet after callTimeoutMs, and a single reading answers after singleReadingWaitMs.
constexpr int propertiesReadingTimeoutMs = 25000;
// How long a single reading of the players ("get") waits for their properties before it
// answers with the players it has read: what its deadline leaves after writing the answer.
constexpr int singleReadingWaitMs = commandDeadlineMs - 500;

// A value as a player sent it on the bus, reduced to what the rules below look at.
// The longest title, artist or album reported, in characters: players may send megabytes
// (the app keeps as much, and no view shows more).
inline constexpr std::size_t maximumText = 512;
// The most entries of a list of texts read from a player (the artists): enough to fill
// the longest text reported.
inline constexpr std::size_t maximumTextListEntries = maximumText;
// The longest text of a player's value that is kept, in UTF-16 code units as the bus
// library decodes it: far beyond any address, path or name a player means, while a
// flood of megabytes costs no more to keep than this.
inline constexpr std::size_t longestKeptText = 16 * 1024;

struct BusValue {
    enum class Kind {
        none, // absent, or a reply that carried nothing
        boolean,
        signedInteger,   // n, i, x
        unsignedInteger, // y, q, u, t
        floating,        // d
        text,            // s
        objectPath,      // o (its path in `text`)
        textList,        // as
        other,           // anything else (structures, other arrays, signatures, …)
    };
    Kind kind = Kind::none;
    bool boolean = false;
    std::int64_t signedInteger = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;
    std::string text;
    std::vector<std::string> textList;
    // The player sent more text than was kept (the text, or the list's entries): what
    // is kept is enough to report, but no address or path.
    bool cut = false;

    static BusValue ofText(std::string value);
    static BusValue ofTextList(std::vector<std::string> value);
    static BusValue ofSigned(std::int64_t value);
    static BusValue ofUnsigned(std::uint64_t value);
    static BusValue ofFloating(double value);
    static BusValue ofBoolean(bool value);
};

// The value read as text: strings as they are, a list of one string as that string,
// numbers in decimal, booleans as "true" or "false"; empty for anything else.
std::string textOf(const BusValue& value);
// The value as a whole number, when it can be read as one.
std::optional<std::int64_t> integerOf(const BusValue& value);
// The value as a number, when it can be read as one.
std::optional<double> numberOf(const BusValue& value);
// The value read as a flag: numbers other than 0, text other than "", "0" and "false".
bool truthOf(const BusValue& value);

// The parts of a track's "Metadata" that the adapter reads.
struct TrackMetadata {
    BusValue title;   // xesam:title
    BusValue artists; // xesam:artist
    BusValue album;   // xesam:album
    BusValue length;  // mpris:length
    BusValue artUrl;  // mpris:artUrl
    BusValue trackId; // mpris:trackid
    // Takes the entry `key`; entries the adapter does not read are left out, and so is an
    // address or a track identifier that was cut.
    void take(const std::string& key, BusValue value);
};

// Properties of the player interface, as a reading or PropertiesChanged brought them:
// none for those it did not carry.
struct PlayerProperties {
    std::optional<TrackMetadata> metadata;
    std::optional<BusValue> playbackStatus;
    std::optional<BusValue> rate;
    std::optional<BusValue> shuffle;
    std::optional<BusValue> position;
    // Takes the property `name` (all but "Metadata", which comes decoded as a map).
    void take(const std::string& name, BusValue value);
};

struct PlayerState {
    std::string service; // the player's well-known bus name
    std::string desktopEntry;
    TrackMetadata metadata;
    std::string playbackStatus;
    double rate = 1.0;
    std::optional<bool> shuffle;
    // None while the player does not tell its position (it refuses to, or gave no
    // usable value).
    std::optional<std::int64_t> positionMicros;
    std::int64_t positionEpochMicros = 0; // when the position was read
    std::string artworkData;              // Base64 of the artwork image, once read or fetched

    bool isPlaying() const { return playbackStatus == "Playing"; }
    // Takes the player's "Rate": 1 for none, or for a value no player plays at.
    void setRate(const BusValue& value);
    // Takes a reading of the player's position, read at `nowEpochMicros`; a value that
    // is no position makes the position unknown.
    void setPosition(const BusValue& value, std::int64_t nowEpochMicros);
    // Where the player is now, running on from the last reading while it plays; none
    // when the position is unknown.
    std::optional<std::int64_t> currentPositionMicros(std::int64_t nowEpochMicros) const;
    // Takes the player interface's properties read at `nowEpochMicros`. True when the
    // position must be read again: players do not announce it, and it may have jumped.
    bool takePlayerProperties(const PlayerProperties& properties, std::int64_t nowEpochMicros);
};

// No player plays faster than this.
constexpr double largestRate = 1000;

// A rate within reason: finite, above 0 and at most largestRate.
std::optional<double> usableRate(const BusValue& value);
// A position within reason: a whole number of microseconds that isPlayerTime() takes.
std::optional<std::int64_t> usablePosition(const BusValue& value);
// A track length within reason: a position above 0. Anything else (2^53 itself, or a
// player's "forever" of 2^63-1) is no length.
std::optional<std::int64_t> usableLength(const BusValue& value);
// a - b, held within the range of a 64-bit integer.
std::int64_t saturatingDifference(std::int64_t a, std::int64_t b);

// The identifier of the player's application: its desktop entry, else the bus name's
// last part without an instance suffix; at most maximumText characters.
std::string applicationIdentifier(const PlayerState& state);

// A payload: its keys in the order the app's JSON writer puts them (sorted), each with a
// string, a flag, a number or a whole number.
struct PayloadField {
    std::string key;
    std::variant<std::string, bool, double, std::int64_t> value;
};
using Payload = std::vector<PayloadField>;

// The payload: "title", "artist", "album", "playing", "playbackRate", "durationMicros",
// "elapsedTimeMicros", "timestampEpochMicros" (both only while the position is known),
// "bundleIdentifier", "shuffleMode" and, with `withArtwork`, "artworkData" when the
// artwork was read. A stopped player plays nothing: its payload is empty.
Payload nowPlayingPayload(const PlayerState& state, bool withArtwork);

// The payload as one line of compact JSON, written exactly as Qt's compact
// QJsonDocument writes the same object (so that both programs print the same bytes).
std::string compactJson(const Payload& payload);
// A number as that writer writes it: whole numbers up to 2^53 in full, others as
// shortestNumber() writes them.
std::string jsonNumber(double value);
// The shorter of the plain and the exponent form of the number's shortest exact digits
// (the plain one when both are as long), as Qt writes numbers in the C locale.
std::string shortestNumber(double value);

// Chooses the active player: the one that plays (the one that started last, when several
// do), else the one seen most recently; but `preferred` when it is there and as good a
// choice (playing when the choice plays). None when there are no players.
struct PlayerCandidate {
    std::string service;
    bool playing = false;
    std::uint64_t seen = 0; // when it appeared or last started playing
};
std::optional<std::size_t> chooseActivePlayer(const std::vector<PlayerCandidate>& players,
                                              const std::string& preferred);

std::int64_t epochMicrosNow();

} // namespace velmora::adapter
