// The dictionary in which now-playing sources report the player's state: JSON values
// as they were decoded (strings, numbers, booleans and null stay distinguishable).
//
// Keys: "title", "artist", "album" (strings); "playing" (Boolean); "playbackRate";
// "durationMicros", "elapsedTimeMicros", "timestampEpochMicros" (microseconds);
// "parentApplicationBundleIdentifier", "bundleIdentifier" (strings); "shuffleMode"
// (greater than 1 is shuffled); "artworkData" (Base64 of the image file). Other keys are
// carried along untouched.
#pragma once

#include <QJsonObject>

namespace velmora {

using NowPlayingPayload = QJsonObject;

// The longest text kept of a player's title, artist, album or any other text but the
// artwork: a player may send megabytes, which no view shows and every view would lay out.
inline constexpr qsizetype maximumPayloadText = 512;

// Merges one update into `state`: a full update replaces it; a diff sets each key it
// names, and a null value removes the key. Texts longer than maximumPayloadText are cut
// to it (the artwork's Base64 is left whole).
void mergeUpdate(NowPlayingPayload& state, const NowPlayingPayload& update, bool isDiff);

} // namespace velmora
