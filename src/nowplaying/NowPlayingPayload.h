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

// Merges one update into `state`: a full update replaces it; a diff sets each key it
// names, and a null value removes the key.
void mergeUpdate(NowPlayingPayload& state, const NowPlayingPayload& update, bool isDiff);

} // namespace velmora
