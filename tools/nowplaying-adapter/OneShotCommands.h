// The adapter's single commands. Each ends the program with its exit status: 0 for
// success.
#pragma once

#include <QDBusConnection>
#include <QStringList>

namespace velmora::adapter {

// "test": the session bus answers.
void runSelfTest(const QDBusConnection& bus);
// "get [--no-artwork]": prints the active player's payload as one JSON object ({} when
// nothing plays).
void runGet(const QDBusConnection& bus, bool withArtwork);
// "send <code>": 0 play, 1 pause, 2 play/pause, 4 next, 5 previous, 6 toggle shuffle.
void runSend(const QDBusConnection& bus, int code);
// "seek <microseconds>": moves the active player to that position.
void runSeek(const QDBusConnection& bus, qint64 micros);

} // namespace velmora::adapter
