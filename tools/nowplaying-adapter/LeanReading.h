// The lean adapter's own work: "get --no-artwork", the reading the app's health check
// takes every 30 s, served over the session bus through libdbus alone, so that it costs
// no more than loading that library. Every other command runs the Qt program.
#pragma once

#include <optional>
#include <string>

struct DBusConnection;

namespace velmora::adapter {

// Reads the players on `bus` once and returns the active one's payload without artwork
// as one line of compact JSON ("{}" when nothing plays); none when the reading did not
// finish within the command's deadline.
std::optional<std::string> readPayloadWithoutArtwork(DBusConnection* bus);

} // namespace velmora::adapter
