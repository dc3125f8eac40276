// The listening end of the agents' Unix-domain socket and the check of who connects.
#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace velmora {

// Which file a path named when it was looked at: another process that binds the same
// path later makes a new file there.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Binds a non-blocking stream socket at `path` and listens. A file left there is
// replaced, but not a socket that a process still takes connections on: that one is left
// alone, and said. The socket file gets mode 0600 in a folder only the user can enter,
// and `bound` tells which file it is. Failures are logged; the result is then -1.
int openAgentSocket(const QString& path, qsizetype maxPathBytes, FileIdentity& bound);

// Removes the socket file at `path` if it is still the one that was bound; a file that
// another process has bound there since stays. True when the file was removed.
bool removeAgentSocket(const QString& path, const FileIdentity& bound);

// The user at the other end of a connected Unix-domain socket.
std::optional<uid_t> peerUser(int fd);

} // namespace velmora
