// The player that the stream shows, written down for the single commands.
//
// Every command runs in a process of its own that has seen no player start or stop, so
// on its own it cannot tell which of several paused (or several playing) players the
// notch shows. The stream writes the bus name of the player it reports to a file in the
// user's runtime folder; a command prefers that player when it is still on the bus and
// as good a choice as any (playing when some player plays). Plain C++: both adapter
// programs read it.
#pragma once

#include <string>

namespace velmora::adapter {

class ActivePlayerRecord {
public:
    // The bus name last written, or empty.
    static std::string load();
    // Writes `service` (empty for none) when it differs from what this process wrote last.
    void save(const std::string& service);
    // The record's file: "velmora-nowplaying-active" in the runtime folder
    // ($XDG_RUNTIME_DIR, made when `create` asks and it is missing, else /run/user/<uid>);
    // empty without a folder of this user's that only the user may write to.
    static std::string path(bool create);

private:
    std::string m_saved;
    bool m_hasSaved = false;
};

} // namespace velmora::adapter
